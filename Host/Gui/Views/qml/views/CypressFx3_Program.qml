import QtQuick 2.15
import QtQuick.Layouts 1.15
import Qt.labs.settings 1.1
import "../controls"

// Programs a firmware image into the FX3's flash.
Item {
    id: root

    signal programFx3SpiFlash(string binaryFilePath, bool verify)

    Settings {
        category: "Preferences/CypressFx3/Program"
        property alias firmwareImage: firmwareFile.filePath
        property alias verify: verifySwitch.checked
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 10
        spacing: 15

        BinaryFile {
            id: firmwareFile
            objectName: "firmwareFile"
            Layout.fillWidth: true
            checkable: false
            label: "Firmware image:"
            customLabelWidth: verifyLabel.implicitWidth
            fileFilters: ["Firmware image files (*.img)"]
            placeholderText: "Enter a valid firmware image path"
            showOffset: false
            showFileSize: true
        }

        RowLayout {
            spacing: 10
            KivLabel {
                id: verifyLabel
                text: "Verify after programming"
                Layout.preferredWidth: implicitWidth
            }
            KivSwitch {
                id: verifySwitch
                objectName: "verifySwitch"
                checked: false
            }
        }

        KivButton {
            objectName: "programButton"
            Layout.alignment: Qt.AlignRight
            text: "Program"
            enabled: firmwareFile.isFilePathValid
            onClicked: root.programFx3SpiFlash(firmwareFile.filePath, verifySwitch.checked)
        }
    }
}
