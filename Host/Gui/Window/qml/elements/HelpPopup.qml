import QtQuick 2.12
import "../styling"
import "../fonts"

Rectangle {
    id: popup

    property alias text: popupText.text
    property real margins: 20
    property real maximumWidth: 400

    function show() {
        opacity = 1
    }
    function hide() {
        opacity = 0
    }

    opacity: 0
    visible: opacity !== 0
    color: "#CFE5FF"
    border.color: "white"
    height: popupText.paintedHeight + 2 * margins
    Behavior on opacity {
        NumberAnimation {
            duration: AnimationSpeeds.helpPopup
        }
    }

    Text {
        id: popupText
        x: popup.margins
        y: popup.margins
        width: popup.width - 2 * popup.margins
        font.family: Fonts.applicationFont.name
        font.pointSize: Fonts.pointSizes.helpPopupText
    }

    Component.onCompleted: {
        if (popupText.implicitWidth > maximumWidth) {
            width = maximumWidth
            popupText.wrapMode = Text.WordWrap
        } else {
            width = popupText.implicitWidth + 2 * margins
        }
    }
}
