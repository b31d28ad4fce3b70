import QtQuick 2.12
import "../styling"
import "../fonts"

Rectangle {
    property alias title: titleText.text

    height: 30
    gradient: Gradient {
        GradientStop {
            position: 0
            color: KivColours.panelHeaderTop
        }
        GradientStop {
            position: 1
            color: KivColours.panelHeaderBottom
        }
    }

    Text {
        id: titleText
        objectName: "panelHeaderTitle"
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        font.family: Fonts.applicationFont.name
        font.pointSize: Fonts.pointSizes.panelHeading
        font.letterSpacing: 2
        font.capitalization: Font.AllUppercase
        color: "#CCFFFFFF"
    }
}
