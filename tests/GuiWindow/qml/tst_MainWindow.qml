import QtQuick 2.12
import QtTest 1.1

TestCase {
    id: testCase
    name: "MainWindow"
    when: windowShown

    property var window: null

    SignalSpy {
        id: loadedSpy
        signalName: "actionAreaLoaded"
    }

    function findByName(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        for (var i = 0; i < item.children.length; ++i) {
            var found = findByName(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    function initTestCase() {
        var component = Qt.createComponent("qrc:///MainApplicationWindow.qml")
        compare(component.status, Component.Ready, component.errorString())
        window = component.createObject(null)
        verify(window)
        loadedSpy.target = window
        tryCompare(window, "visible", true)
        waitForRendering(window.contentItem)
    }

    function cleanupTestCase() {
        window.destroy()
    }

    function test_windowIdentity() {
        compare(window.title, "Velmorant Kiv 2.2 Beta")
        // The left column's, the centre column's and the right pane's minimums, and the two handles.
        compare(window.minimumWidth, 400 + 200 + 440 + 2)
        compare(window.minimumHeight, 800)
    }

    function test_emptyWindowShowsTheNoModulesLabel() {
        var content = window.contentItem
        verify(findByName(content, "noModulesLabel").visible)
        compare(findByName(content, "pageLoader").visible, false)
        var header = findByName(content, "headerBar")
        compare(header.height, 50)
        var image = grabImage(content)
        image.save(screenshotFolder + "/GuiWindow-empty-window.png")
        // The header bar is black right of its title, the panels below it are not.
        var headerPixel = image.pixel(content.width - 20, 25)
        verify(Qt.colorEqual(headerPixel, "black"), headerPixel)
        verify(!Qt.colorEqual(image.pixel(20, 90), "black"))
    }

    function test_sameViewRequestedTwiceLoadsTwice() {
        loadedSpy.clear()
        window.setRightPaneSource("views/Preferences.qml")
        tryCompare(loadedSpy, "count", 1)
        var first = findByName(window.contentItem, "pageLoader").item
        window.setRightPaneSource("views/Preferences.qml")
        tryCompare(loadedSpy, "count", 2)
        verify(findByName(window.contentItem, "pageLoader").item !== first)
    }

    function test_notificationOverlay() {
        window.showNotificationOverlay(1, "Programming failed", "The flash did not answer.")
        var overlay = findByName(window.contentItem, "notificationOverlay")
        tryCompare(overlay, "opacity", 1)
        verify(String(overlay.iconSource).indexOf("Error") >= 0)
        compare(overlay.caption, "Programming failed")
        mouseClick(window.contentItem, 30, 300)
        tryCompare(overlay, "visible", false)
    }

    function test_operationOverlayShowsAndHides() {
        window.showOperationInProgressOverlay("Enumerating modules...")
        var overlay = findByName(window.contentItem, "progressOverlay")
        tryCompare(overlay, "opacity", 1)
        compare(overlay.message, "Enumerating modules...")
        window.updateOperationInProgressOverlay("Programming", true, 40)
        compare(overlay.progressValue, 40)
        window.enumerationComplete()
        tryCompare(overlay, "visible", false)
    }
}
