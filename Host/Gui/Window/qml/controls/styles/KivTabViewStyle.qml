import QtQuick 2.12
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import "../../styling"
import "../../fonts"

TabViewStyle {
    tabsMovable: false
    tabsAlignment: Qt.AlignLeft
    tabOverlap: 0
    frameOverlap: 0

    frame: Rectangle {
        color: KivColours.viewBackground
        border.width: 0
    }

    tab: Item {
        implicitWidth: Math.min(styleData.availableWidth / Math.max(1, control.count), title.implicitWidth + 20)
        implicitHeight: Math.round(title.implicitHeight + 10) * 1.6

        Rectangle {
            anchors.fill: parent
            anchors.bottomMargin: 1
            color: "white"
            opacity: (styleData.selected || styleData.activeFocus || styleData.hovered) ? 0.2 : 0
        }
        Rectangle {
            objectName: "selectedTabBar"
            visible: styleData.selected
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 1
            width: parent.width
            height: 5
            color: KivColours.activeBlue
        }
        Text {
            id: title
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width)
            elide: Text.ElideMiddle
            text: styleData.title
            color: styleData.selected ? "white"
                                      : (styleData.enabled ? KivColours.labelText : KivColours.labelTextDisabled)
            font.family: Fonts.applicationFont.name
            font.pointSize: Fonts.pointSizes.tabHeading
        }
    }

    tabBar: Rectangle {
        color: KivColours.viewBackground
        Rectangle {
            visible: control.count > 0
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: KivColours.separatorLine
        }
    }
}
