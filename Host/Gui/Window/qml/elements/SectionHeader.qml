import QtQuick 2.12
import "../styling"
import "../fonts"
import "../controls"

Item {
    property string sectionHeading: "Section heading"
    property int sectionHeadingSize: Fonts.pointSizes.sectionHeader

    implicitWidth: 300
    implicitHeight: 25

    KivLabel {
        id: heading
        width: parent.width
        text: parent.sectionHeading
        font.bold: true
        font.pointSize: parent.sectionHeadingSize
    }
    Rectangle {
        anchors.top: heading.bottom
        width: parent.width
        height: 1
        color: KivColours.separatorLine
    }
}
