import QtQuick 2.12
import QtQuick.Layouts 1.3
import Qt.labs.settings 1.0
import "../controls"

Item {
    Settings {
        category: "Preferences/General/Startup"
        property alias checkForUpdates: checkForUpdatesSwitch.checked
        property alias enumerateAutomatically: enumerateSwitch.checked
    }

    // The texts wrap where the page is too narrow for them beside their switches.
    GridLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        columns: 3
        rowSpacing: 20
        columnSpacing: 20
        y: 20

        KivLabel {
            text: "Startup"
            font.bold: true
            Layout.preferredWidth: implicitWidth
        }
        KivLabel {
            text: "Check for updates automatically"
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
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
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
        }
        KivSwitch {
            id: enumerateSwitch
            objectName: "enumerateAutomaticallySwitch"
            checked: true
        }
    }
}
