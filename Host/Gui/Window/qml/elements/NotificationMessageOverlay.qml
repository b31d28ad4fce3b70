import QtQuick 2.12
import "../styling"

Rectangle {
    id: overlay

    property alias caption: captionText.text
    property alias message: messageText.text
    property string iconSource: "../icons/NotificationIcons_OK.svg"

    // 0 OK, 1 error, 2 warning, 3 information; any other number keeps the current icon.
    function setIcon(icon) {
        var sources = ["../icons/NotificationIcons_OK.svg", "../icons/NotificationIcons_Error.svg",
                       "../icons/NotificationIcons_Warning.svg", "../icons/NotificationIcons_Info.svg"]
        var index = Number(icon)
        if (index >= 0 && index < sources.length && Math.floor(index) === index)
            iconSource = sources[index]
    }

    objectName: "notificationOverlay"
    anchors.fill: parent
    color: KivColours.notificationOverlayBackground
    opacity: 0
    visible: opacity !== 0
    Behavior on opacity {
        NumberAnimation {
            duration: 200
        }
    }

    MouseArea {
        objectName: "dismissArea"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: overlay.opacity = 0
    }

    Rectangle {
        id: box
        objectName: "notificationBox"
        anchors.centerIn: parent
        width: 400
        height: 20 + 60 + 20 + messageText.paintedHeight + 40 + dismissText.height + 20
        color: "transparent"
        border.width: 1
        border.color: KivColours.notificationOverlayBorder

        Image {
            id: icon
            objectName: "notificationIcon"
            x: 20
            y: 20
            width: 60
            height: 60
            sourceSize: Qt.size(60, 60)
            fillMode: Image.PreserveAspectFit
            source: overlay.iconSource
        }
        Text {
            id: captionText
            objectName: "notificationCaption"
            anchors.left: icon.right
            anchors.leftMargin: 20
            anchors.right: parent.right
            anchors.rightMargin: 20
            y: 20
            height: 60
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.WordWrap
            color: "white"
            font.pointSize: 12
        }
        Text {
            id: messageText
            objectName: "notificationMessage"
            anchors.top: icon.bottom
            anchors.topMargin: 20
            x: 20
            width: box.width - 40
            wrapMode: Text.WordWrap
            color: "white"
            font.pointSize: 11
        }
        Text {
            id: dismissText
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 20
            color: "white"
            font.pointSize: 9
            text: "Click anywhere to dismiss"
        }
    }
}
