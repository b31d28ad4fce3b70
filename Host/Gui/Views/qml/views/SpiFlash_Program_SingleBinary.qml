import QtQuick 2.15
import QtQuick.Layouts 1.15
import "../controls"
import "InputValues.js" as InputValues

// Programs one image file into the flash at a start address.
Item {
    id: root

    readonly property int labelWidth: bootTimeoutLabel.implicitWidth
    readonly property bool isFpgaModule: moduleType === "FPGA"

    signal programSpiFlash(string binaryFilePath, int startByteAddress, bool isQuadMode, bool preserveBoundaryData,
                           bool verify, bool bootAfterProgram, int bootTimeoutMilliseconds)

    implicitHeight: form.implicitHeight

    ModuleSettings {
        section: "SPIFlash/Program/FPGABitstream"
        property alias bitstreamPath: binaryFile.filePath
        property alias offset: binaryFile.offsetValue
        property alias configMode: configModeSelector.currentIndex
        property alias preserveBoundaryData: preserveBoundaryDataSwitch.checked
        property alias verify: verifySwitch.checked
        property alias bootAfterProgram: bootAfterProgramSwitch.checked
        property alias bootTimeoutMilliseconds: bootTimeoutField.text
    }

    ColumnLayout {
        id: form
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        spacing: 15

        BinaryFile {
            id: binaryFile
            objectName: "binaryFile"
            Layout.fillWidth: true
            checkable: false
            label: "Bitstream file:"
            customLabelWidth: root.labelWidth
            fileFilters: flashImageFileFilters
            placeholderText: "Enter a valid bitstream path"
            showOffset: true
            offsetLabel: "Start address (hex):"
            showFileSize: true
        }

        RowLayout {
            spacing: 10
            visible: root.isFpgaModule
            KivLabel {
                text: "Configuration mode:"
                Layout.preferredWidth: root.labelWidth
            }
            KivComboBox {
                id: configModeSelector
                objectName: "configModeSelector"
                model: ["Single bit (x1)", "Quad bit (x4)"]
            }
        }

        RowLayout {
            spacing: 10
            KivLabel {
                text: "Preserve boundary data"
                Layout.preferredWidth: root.labelWidth
            }
            KivSwitch {
                id: preserveBoundaryDataSwitch
                objectName: "preserveBoundaryDataSwitch"
                checked: false
            }
        }

        RowLayout {
            spacing: 10
            KivLabel {
                text: "Verify after programming"
                Layout.preferredWidth: root.labelWidth
            }
            KivSwitch {
                id: verifySwitch
                objectName: "verifySwitch"
                checked: false
            }
        }

        RowLayout {
            spacing: 10
            KivLabel {
                text: "Boot after programming"
                Layout.preferredWidth: root.labelWidth
            }
            KivSwitch {
                id: bootAfterProgramSwitch
                objectName: "bootAfterProgramSwitch"
                checked: true
            }
        }

        RowLayout {
            spacing: 10
            KivLabel {
                id: bootTimeoutLabel
                text: "Boot timeout (milliseconds):"
                enabled: bootAfterProgramSwitch.checked
                Layout.preferredWidth: implicitWidth
            }
            KivTextField {
                id: bootTimeoutField
                objectName: "bootTimeoutField"
                inputMask: "00009"
                text: "5000"
                enabled: bootAfterProgramSwitch.checked
                Layout.preferredWidth: 100
            }
        }

        KivButton {
            objectName: "programButton"
            Layout.alignment: Qt.AlignRight
            text: "Program"
            enabled: binaryFile.isFilePathValid
            onClicked: {
                var isQuadMode = root.isFpgaModule ? configModeSelector.currentText === "Quad bit (x4)" : true;
                root.programSpiFlash(binaryFile.filePath, InputValues.hexTextToInt32(binaryFile.offsetValue),
                                     isQuadMode, preserveBoundaryDataSwitch.checked, verifySwitch.checked,
                                     bootAfterProgramSwitch.checked,
                                     InputValues.decimalTextToInt(bootTimeoutField.text));
            }
        }
    }
}
