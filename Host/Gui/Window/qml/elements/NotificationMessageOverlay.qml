import QtQuick 2.12
import QtQuick.Window 2.12
import "../styling"

// An operation's result, or a notice such as an update check's answer, until the person dismisses it. While it
// shows it holds the keyboard: Enter, Space and Escape dismiss it, no other key goes past it, and the focus
// goes back where it was. A result comes before notices: they wait while it shows, or while `holdNotices`.
Rectangle {
    id: overlay

    property alias caption: captionText.text
    property alias message: messageText.text
    property string iconSource: "../icons/NotificationIcons_OK.svg"
    // From show until dismissed; unlike visible, at once and not only once the fade has begun or ended.
    property bool shown: false
    property bool holdNotices: false
    // [icon, caption, message] of each notice still to show, and of the one that shows.
    property var pendingNotices: []
    property var shownNotice: null
    property Item focusBefore: null
    // The dismissing key whose press the box has seen: its release dismisses, so that nothing of it reaches
    // the item that gets the focus back.
    property int dismissKey: 0

    // Each time the box shows a result or a notice.
    signal presented

    function showResult(icon, caption, message) {
        if (shown && shownNotice)
            pendingNotices.unshift(shownNotice)
        present(icon, caption, message, null)
    }

    function showNotice(icon, caption, message) {
        pendingNotices.push([icon, caption, message])
        showNextNotice()
    }

    function showNextNotice() {
        if (shown || holdNotices || pendingNotices.length === 0)
            return
        var notice = pendingNotices.shift()
        present(notice[0], notice[1], notice[2], notice)
    }

    function present(icon, caption, message, notice) {
        if (!shown) {
            var current = Window.activeFocusItem
            focusBefore = current !== overlay ? current : null
        }
        opacity = 1
        setIcon(icon)
        overlay.caption = caption
        overlay.message = message
        shownNotice = notice
        shown = true
        dismissKey = 0
        forceActiveFocus()
        presented()
    }

    function dismiss() {
        opacity = 0
        if (!shown)
            return
        shown = false
        shownNotice = null
        var previous = focusBefore
        focusBefore = null
        if (previous)
            previous.forceActiveFocus()
        else
            focus = false
        // After whatever the dismissal lets happen in this turn of the event loop.
        Qt.callLater(showNextNotice)
    }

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

    onHoldNoticesChanged: if (!holdNotices)
                              Qt.callLater(showNextNotice)

    Keys.onPressed: {
        event.accepted = true
        var dismissing = [Qt.Key_Return, Qt.Key_Enter, Qt.Key_Space, Qt.Key_Escape]
        if (!event.isAutoRepeat && dismissing.indexOf(event.key) >= 0)
            dismissKey = event.key
    }
    Keys.onReleased: {
        event.accepted = true
        if (!event.isAutoRepeat && event.key === dismissKey)
            dismiss()
    }

    MouseArea {
        objectName: "dismissArea"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: overlay.dismiss()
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
