import QtQuick 2.12
import QtQuick.Controls 1.4
import QtQuick.Layouts 1.3
import QtQuick.Window 2.12
import Qt.labs.settings 1.0
import "styling"
import "elements"
import "views"
import "controls"

ApplicationWindow {
    id: mainWindow

    readonly property int listedModuleCount: connectedModulesView.connectedModuleCount
    // The views need this much width. When the window narrows, the left column gives way to the right pane
    // first, then the centre column, each down to its own minimum; the window is never narrower than the
    // three minimums and the two 1-pixel handles between the columns.
    readonly property int rightPaneMinimumWidth: 440
    // From the first request on the right pane stays active.
    property bool viewRequested: false
    // From the click or key that asks for an operation until its result arrives. The worker shows the
    // overlay only once it takes the request up, and a quick operation may even end before the window has
    // taken in the rest of the gesture that asked for it: the window holds its input from the request on.
    property bool operationAwaited: false
    // While an operation or an enumeration runs, no input may select another module or action, open a view
    // or start anything: the overlay takes the mouse, and the panels and the actions with shortcuts are
    // disabled, which takes the keys too.
    readonly property bool operationRunning: operationAwaited || operationInProgressOverlay.shown
    // The same holds while a result shows, until it has been dismissed; it holds the keyboard meanwhile.
    readonly property bool inputLocked: operationRunning || notificationMessageOverlay.shown
    // Each module chosen and each view loaded, until the application has answered it: by then it has opened
    // the chosen module's channel in place of the one before and connected the loaded view to it. Until all
    // are answered, and from a request to enumerate until the enumeration has ended, the right pane's view
    // may still drive a channel that is going, or none yet: it takes no input, so that none of its requests
    // is lost, runs on a module that is no longer the chosen one, or holds the window for a result that
    // nothing will send.
    property int viewConnectionsAwaited: 0
    property bool enumerationAwaited: false
    readonly property bool viewConnected: viewConnectionsAwaited === 0 && !enumerationAwaited
    property bool quitWhenOperationEnds: false
    // Asked to quit during an operation that then failed: the failure shows until it is dismissed.
    property bool quitWhenResultDismissed: false

    signal checkForUpdates
    signal enumerateModules
    signal selectedModuleChanged(int selectionIndex)
    signal enableDiagnostics
    signal actionAreaLoaded

    function setRightPaneSource(sourceFileString) {
        console.log("Setting right pane source to " + sourceFileString)
        viewRequested = true
        // Loading the same view again gives a fresh view, and actionAreaLoaded() follows every request.
        pageLoader.source = ""
        pageLoader.source = sourceFileString
    }

    function showOperationInProgressOverlay(message) {
        console.log("Showing operation in progress overlay, message = " + message)
        operationInProgressOverlay.message = message
        operationInProgressOverlay.show()
    }

    function updateOperationInProgressOverlay(message, showProgressBar, progressValue) {
        operationInProgressOverlay.message = message
        operationInProgressOverlay.showProgressBar = showProgressBar
        operationInProgressOverlay.progressValue = progressValue
    }

    function hideOperationInProgressOverlay() {
        console.log("Hiding operation in progress overlay")
        operationInProgressOverlay.hide()
    }

    // Each request that a view sends to the module's channel, at once, on the GUI thread.
    function operationRequested() {
        operationAwaited = true
    }

    // The application's answer to a module chosen or a view loaded. One to a selection that the window did not
    // make (another caller of the application's) finds nothing awaited.
    function viewConnectionSettled() {
        viewConnectionsAwaited = Math.max(0, viewConnectionsAwaited - 1)
    }

    function showNotificationOverlay(icon, caption, message) {
        operationAwaited = false
        notificationMessageOverlay.showResult(icon, caption, message)
        // An operation's result follows the hiding of its overlay.
        if (!operationRunning)
            quitAfterResult(icon)
    }

    // A notice, such as an update check's answer, never hides an operation's result: it waits for the
    // operation to end and its result to be dismissed.
    function showNotice(icon, caption, message) {
        notificationMessageOverlay.showNotice(icon, caption, message)
    }

    function enumerationComplete() {
        console.log("MainApplicationWindow: Received signal enumerationComplete")
        operationInProgressOverlay.hide()
        connectedModulesView.enumerationComplete()
        enumerationAwaited = false
        quitIfAsked()
    }

    // Quitting never interrupts a running operation, which could leave a flash or an EEPROM half written:
    // the window stays alive, says that Kiv will close, and Kiv quits when the operation has ended: after an
    // enumeration at once, after an operation once its result has come (logged by the channel), and after a
    // failed operation once the person has dismissed the failure.
    function requestQuit() {
        if (!operationRunning) {
            Qt.quit()
            return
        }
        console.log("Quitting when the running operation ends")
        quitWhenOperationEnds = true
        operationInProgressOverlay.notice = "Kiv will close when the running operation ends."
    }

    function quitIfAsked() {
        if (quitWhenOperationEnds)
            Qt.quit()
    }

    function quitAfterResult(icon) {
        if (!quitWhenOperationEnds)
            return
        if (Number(icon) === 1) // the error icon
            quitWhenResultDismissed = true
        else
            Qt.quit()
    }

    onClosing: {
        if (!operationRunning)
            return
        close.accepted = false
        requestQuit()
    }

    // The width a column may take beside the others (and their handles) while the right pane keeps its
    // minimum; a split view not yet laid out limits nothing.
    function widthBesideRightPane(othersWidth) {
        if (columns.width <= 0)
            return Number.POSITIVE_INFINITY
        return columns.width - othersWidth - rightPaneMinimumWidth
    }

    function showPreferences() {
        setRightPaneSource("views/Preferences.qml")
    }

    visible: true
    title: "Velmorant Kiv 2.2 Beta"
    width: 1200
    height: 960
    minimumWidth: leftColumn.Layout.minimumWidth + centreColumn.Layout.minimumWidth + rightPaneMinimumWidth
                  + 2
    minimumHeight: 800
    color: KivColours.viewBackground

    Settings {
        property alias x: mainWindow.x
        property alias y: mainWindow.y
        property alias width: mainWindow.width
        property alias height: mainWindow.height
    }

    Action {
        id: actionEnumerateModules
        text: "&Enumerate connected modules"
        shortcut: StandardKey.Refresh
        tooltip: "Enumerate all modules connected via USB"
        enabled: !mainWindow.inputLocked
        onTriggered: {
            mainWindow.enumerationAwaited = true
            mainWindow.enumerateModules()
        }
    }
    Action {
        id: actionEditPreferences
        text: "&Preferences..."
        shortcut: "Ctrl+P"
        tooltip: "Edit application preferences"
        enabled: !mainWindow.inputLocked
        onTriggered: mainWindow.showPreferences()
    }
    Action {
        id: actionCheckForUpdates
        objectName: "actionCheckForUpdates"
        text: "&Check for updates..."
        tooltip: "Check for updates"
        enabled: !mainWindow.inputLocked
        onTriggered: mainWindow.checkForUpdates()
    }
    Action {
        id: actionEnableDiagnostics
        text: "&Enable diagnostic logging"
        onTriggered: mainWindow.enableDiagnostics()
    }

    menuBar: MenuBar {
        Menu {
            title: "&File"
            MenuItem {
                text: "Exit"
                shortcut: StandardKey.Quit
                onTriggered: mainWindow.requestQuit()
            }
        }
        Menu {
            title: "&Modules"
            MenuItem {
                action: actionEnumerateModules
            }
            MenuItem {
                action: actionEnableDiagnostics
            }
        }
        Menu {
            title: "&Help"
            MenuItem {
                action: actionCheckForUpdates
            }
        }
    }

    Rectangle {
        id: headerBar
        objectName: "headerBar"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 50
        color: "black"

        FontLoader {
            id: headerFont
            source: "fonts/HeaderDisplay.ttf"
        }
        Image {
            id: logo
            objectName: "headerLogo"
            x: 10
            height: parent.height
            fillMode: Image.Pad
            source: "images/VelmorantLogo.svg"
            opacity: 0.6
        }
        Text {
            objectName: "headerTitle"
            anchors.left: logo.right
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: "Velmorant Kiv"
            font.family: headerFont.name
            font.capitalization: Font.AllUppercase
            font.pixelSize: 15
            font.letterSpacing: 1
            color: "#AAA"
        }
    }

    SplitView {
        id: columns
        anchors.top: headerBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        orientation: Qt.Horizontal
        enabled: !mainWindow.inputLocked

        SplitView {
            id: leftColumn
            orientation: Qt.Vertical
            width: 500
            Layout.minimumWidth: 400
            // Beside the handles and, while it shows, the centre column.
            Layout.maximumWidth: Math.max(Layout.minimumWidth,
                                          Math.min(600, mainWindow.widthBesideRightPane(
                                                            centreColumn.visible ? centreColumn.width + 2 : 1)))
            z: 3

            ConnectedModulesView {
                id: connectedModulesView
                height: leftColumn.height / 2 - 1
                Layout.minimumHeight: leftColumn.height / 3 - 1
                onEnumerateModules: {
                    console.log("Enumerate modules signal recevied in MainApplicationWindow.qml")
                    actionEnumerateModules.trigger()
                }
                onSelectedModuleChanged: {
                    ++mainWindow.viewConnectionsAwaited
                    mainWindow.selectedModuleChanged(selectionIndex)
                }
            }
            ModulePropertiesNew {
                id: modulePropertiesView
                Layout.fillHeight: true
                Layout.minimumHeight: leftColumn.height / 3 - 1
                enabled: propertyCount > 0
            }
        }

        Rectangle {
            id: centreColumn
            width: 200
            // Wide enough for the longest action title beside the current action's arrow.
            Layout.minimumWidth: Math.min(300, actionsView.implicitWidth)
            Layout.maximumWidth: Math.max(Layout.minimumWidth,
                                          Math.min(300, mainWindow.widthBesideRightPane(
                                                            leftColumn.Layout.minimumWidth + 2)))
            color: "black"
            visible: mainWindow.listedModuleCount > 0

            ActionsPanel {
                id: actionsView
                anchors.fill: parent
            }
        }

        Rectangle {
            id: rightPane
            objectName: "pageLoaderContainer"
            Layout.fillWidth: true
            Layout.preferredWidth: 400
            Layout.minimumWidth: mainWindow.rightPaneMinimumWidth
            color: "black"

            KivLabel {
                objectName: "noModulesLabel"
                anchors.centerIn: parent
                width: implicitWidth
                horizontalAlignment: Text.AlignHCenter
                visible: mainWindow.listedModuleCount === 0
                text: "No modules detected. Is this computer plugged in at the wall?"
            }
            LoaderWithSpinner {
                id: pageLoader
                objectName: "pageLoader"
                anchors.fill: parent
                asynchronous: false
                active: mainWindow.listedModuleCount > 0 || mainWindow.viewRequested
                visible: mainWindow.listedModuleCount > 0
                enabled: mainWindow.viewConnected
                onContentLoaded: {
                    ++mainWindow.viewConnectionsAwaited
                    mainWindow.actionAreaLoaded()
                }
            }
        }
    }

    ProgressSpinnerOverlay {
        id: operationInProgressOverlay
        anchors.fill: parent
        z: 9999
        message: "Something is happening..."
        showProgressBar: false
    }

    NotificationMessageOverlay {
        id: notificationMessageOverlay
        z: 10000
        holdNotices: mainWindow.operationRunning
        onPresented: {
            if (typeof appAccess !== "undefined" && appAccess)
                appAccess.callMe()
        }
        onShownChanged: {
            if (!shown && mainWindow.quitWhenResultDismissed)
                Qt.quit()
        }
    }
}
