import QtQuick 2.12
import Qt.labs.settings 1.0
import "../controls"

Item {
    Settings {
        category: "Preferences/General/Startup"
        property alias checkForUpdates: checkForUpdatesSwitch.checked
        property alias enumerateAutomatically: enumerateSwitch.checked
    }

    Grid {
        columns: 3
        spacing: 20
        y: 20

        KivLabel {
            text: "Startup"
            font.bold: true
            width: implicitWidth
        }
        KivLabel {
            text: "Check for updates automatically"
            width: implicitWidth
        }
        KivSwitch {
            id: checkForUpdatesSwitch
            objectName: "checkForUpdatesSwitch"
            checked: true
        }
        Item {
            width: 1
            height: 1
        }
        KivLabel {
            text: "Enumerate connected modules automatically"
            width: implicitWidth
        }
        KivSwitch {
            id: enumerateSwitch
            objectName: "enumerateAutomaticallySwitch"
            checked: true
        }
    }
}
