import QtQuick 2.12
import QtTest 1.1
import "qrc:///elements"
import "qrc:///javascript/UtilityFunctions.js" as Utility

Item {
    id: root
    width: 800
    height: 600

    Rectangle {
        id: underneath
        anchors.fill: parent
        color: "#202020"
        property int clicks: 0
        MouseArea {
            anchors.fill: parent
            onClicked: ++underneath.clicks
        }
    }

    // Has the keyboard before a result shows, and counts the keys that reach it.
    Item {
        id: focusedUnder
        property int keyEvents: 0
        Keys.onPressed: ++keyEvents
        Keys.onReleased: ++keyEvents
    }

    ProgressSpinnerOverlay {
        id: progressOverlay
        anchors.fill: parent
        message: "Programming flash..."
    }

    NotificationMessageOverlay {
        id: notification
    }

    function findByName(item, name) {
        if (item.objectName === name)
            return item
        for (var i = 0; i < item.children.length; ++i) {
            var found = findByName(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    // The overlay's one-second timer.
    function secondsTimer() {
        for (var i = 0; i < progressOverlay.data.length; ++i) {
            var child = progressOverlay.data[i]
            if (child.interval === 1000 && child.repeat === true)
                return child
        }
        return null
    }

    TestCase {
        name: "Overlays"
        when: windowShown

        function cleanup() {
            progressOverlay.hide()
            notification.holdNotices = false
            notification.pendingNotices = []
            notification.dismiss()
            tryCompare(progressOverlay, "visible", false)
            tryCompare(notification, "visible", false)
            underneath.clicks = 0
        }

        function test_progressOverlayCountsSecondsAndTakesClicks() {
            compare(progressOverlay.visible, false)
            progressOverlay.elapsedSeconds = 42
            progressOverlay.show()
            compare(progressOverlay.elapsedSeconds, 0)
            tryCompare(progressOverlay, "opacity", 1)
            verify(progressOverlay.visible)
            mouseClick(root, 20, 20)
            compare(underneath.clicks, 0)
            // A loaded machine may run the second tick before this case looks, so the text is compared with
            // whatever count the overlay has reached.
            tryVerify(function () { return progressOverlay.elapsedSeconds >= 1 })
            compare(findByName(progressOverlay, "overlayElapsedTime").text,
                    Utility.secondsToTimeString(progressOverlay.elapsedSeconds))
            verify(secondsTimer().running)
            progressOverlay.hide()
            tryCompare(progressOverlay, "visible", false)
            // Hidden, it counts no longer.
            verify(!secondsTimer().running)
            mouseClick(root, 20, 20)
            compare(underneath.clicks, 1)
        }

        function test_progressBarShowsBetweenTheEnds_data() {
            return [
                { tag: "at the start", value: 0, shown: false },
                { tag: "half way", value: 50, shown: true },
                { tag: "complete", value: 100, shown: false }
            ]
        }
        function test_progressBarShowsBetweenTheEnds(data) {
            progressOverlay.show()
            progressOverlay.showProgressBar = true
            progressOverlay.progressValue = data.value
            var bar = findByName(progressOverlay, "overlayProgressBar")
            tryCompare(bar, "visible", data.shown)
        }

        // An operation stopped half-way left its percent bar on the overlay: the next one, a boot or a scan that
        // reports no percentage, starts without a bar, not with the last one's at "0%".
        function test_nextOperationStartsWithoutTheLastPercentBar() {
            var bar = findByName(progressOverlay, "overlayProgressBar")
            progressOverlay.show()
            progressOverlay.showProgressBar = true
            progressOverlay.progressValue = 45
            tryCompare(bar, "opacity", 1)
            verify(bar.visible)
            progressOverlay.hide()
            tryCompare(progressOverlay, "visible", false)

            progressOverlay.message = "Booting from SPI flash..."
            progressOverlay.show()
            compare(bar.visible, false)
            tryCompare(progressOverlay, "opacity", 1)
            compare(bar.visible, false)
            grabImage(root).save(screenshotFolder + "/GuiWindow-overlayAfterStoppedProgress.png")
        }

        function test_notificationIcons_data() {
            return [
                { tag: "OK", icon: 0, file: "NotificationIcons_OK.svg" },
                { tag: "error", icon: 1, file: "NotificationIcons_Error.svg" },
                { tag: "warning", icon: 2, file: "NotificationIcons_Warning.svg" },
                { tag: "information", icon: 3, file: "NotificationIcons_Info.svg" }
            ]
        }
        function test_notificationIcons(data) {
            notification.setIcon(data.icon)
            var image = findByName(notification, "notificationIcon")
            verify(String(image.source).indexOf(data.file) >= 0, image.source)
            tryCompare(image, "status", Image.Ready)
        }

        function test_unknownIconKeepsTheLastOne() {
            notification.setIcon(2)
            notification.setIcon(4)
            notification.setIcon(-1)
            notification.setIcon(1.5)
            verify(String(notification.iconSource).indexOf("Warning") >= 0)
        }

        function test_resultHoldsTheKeyboardUntilDismissed_data() {
            return [
                { tag: "Return", key: Qt.Key_Return, dismisses: true },
                { tag: "Enter", key: Qt.Key_Enter, dismisses: true },
                { tag: "Space", key: Qt.Key_Space, dismisses: true },
                { tag: "Escape", key: Qt.Key_Escape, dismisses: true },
                { tag: "Tab", key: Qt.Key_Tab, dismisses: false },
                { tag: "Down", key: Qt.Key_Down, dismisses: false },
                { tag: "a letter", key: Qt.Key_A, dismisses: false }
            ]
        }
        function test_resultHoldsTheKeyboardUntilDismissed(data) {
            focusedUnder.forceActiveFocus()
            focusedUnder.keyEvents = 0
            notification.showResult(0, "Erasing SPI flash completed.", "The SPI flash was erased successfully.")
            keyClick(data.key)
            compare(focusedUnder.keyEvents, 0)
            compare(notification.shown, !data.dismisses)
            verify(focusedUnder.activeFocus === data.dismisses)
        }

        // An operation's result is never hidden by a notice: a notice waits for it to be dismissed, and for an
        // operation to end; a notice that a result covers shows again after it.
        function test_resultComesBeforeNotices() {
            notification.showNotice(3, "Update available", "Kiv 9.0 is available.")
            compare(notification.caption, "Update available")
            notification.showResult(1, "Erasing SPI flash failed", "The flash did not answer.")
            notification.showNotice(2, "Update check failed", "The update server did not answer.")
            compare(notification.caption, "Erasing SPI flash failed")
            keyClick(Qt.Key_Escape)
            tryCompare(notification, "caption", "Update available")
            notification.holdNotices = true
            keyClick(Qt.Key_Escape)
            compare(notification.shown, false)
            notification.showResult(0, "Booting from SPI flash completed.", "Booting completed successfully.")
            keyClick(Qt.Key_Escape)
            wait(0)
            compare(notification.shown, false)
            notification.holdNotices = false
            tryCompare(notification, "caption", "Update check failed")
            keyClick(Qt.Key_Escape)
            wait(0)
            compare(notification.shown, false)
        }

        function test_notificationShowsLastMessageAndHidesOnClick() {
            notification.caption = "First"
            notification.message = "first message"
            notification.opacity = 1
            notification.caption = "Flash programmed"
            notification.message = "The SPI flash was programmed and verified."
            tryCompare(notification, "opacity", 1)
            compare(findByName(notification, "notificationCaption").text, "Flash programmed")
            var box = findByName(notification, "notificationBox")
            var messageText = findByName(notification, "notificationMessage")
            verify(Math.abs(box.height - (20 + 60 + 20 + messageText.paintedHeight + 40 + 20) ) < 30)
            var image = grabImage(root)
            image.save(screenshotFolder + "/GuiWindow-notification.png")
            // Well away from the box: a click anywhere dismisses.
            mouseClick(root, 10, 10)
            tryCompare(notification, "visible", false)
            compare(underneath.clicks, 0)
        }
    }
}
