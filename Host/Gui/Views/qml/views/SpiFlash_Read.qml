import QtQuick 2.15
import QtQuick.Controls 1.4
import QtQuick.Layouts 1.15
import "../controls"
import "InputValues.js" as InputValues

// Reads the whole flash, or a range of it, into a file.
Item {
    id: root

    readonly property bool isPartial: partialButton.checked
    // A range of no bytes does nothing, yet would be reported as done (or, on some modules, as failed): it is
    // not offered.
    readonly property bool isEmptyRange: isPartial && InputValues.hexTextToInt32(byteCountField.text) === 0
    // Four columns while the two range fields fit side by side; in a narrower page each field takes a row.
    readonly property bool rangeFieldsSideBySide: width >= Math.max(modeLabel.implicitWidth,
                                                                    startAddressLabel.implicitWidth)
                                                           + startAddressField.Layout.preferredWidth
                                                           + byteCountLabel.implicitWidth
                                                           + byteCountField.Layout.preferredWidth
                                                           + 3 * grid.columnSpacing

    signal readSpiFlashChip(string outputFilePath)
    signal readSpiFlashPartial(string outputFilePath, int startByteAddress, int numberOfBytesToRead)

    // An emptied field is shown as the 0 it counts as once the user leaves it. Leaving is watched as well as
    // editing finishing, since the mask makes a short entry unacceptable and then no editing-finished comes.
    function zeroIfEmpty(field) {
        if (field.text === "")
            field.text = "0";
    }

    ModuleSettings {
        section: "SPIFlash/Read"
        property alias partialRead: partialButton.checked
        property alias startAddress: startAddressField.text
        property alias numberOfBytesToRead: byteCountField.text
        property alias outputFilePath: outputFile.filePath
    }

    ExclusiveGroup {
        id: readMode
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        spacing: 10

        GridLayout {
            id: grid
            columns: root.rangeFieldsSideBySide ? 4 : 2
            rowSpacing: 10
            columnSpacing: 10

            KivLabel {
                id: modeLabel
                text: "Read mode:"
                Layout.preferredWidth: implicitWidth
            }
            RowLayout {
                spacing: grid.columnSpacing
                Layout.columnSpan: grid.columns - 1
                KivRadioButton {
                    id: fullChipButton
                    objectName: "fullChipButton"
                    text: "Full chip"
                    exclusiveGroup: readMode
                    checked: !partialButton.checked
                }
                KivRadioButton {
                    id: partialButton
                    objectName: "partialButton"
                    text: "Partial"
                    exclusiveGroup: readMode
                    checked: false
                }
            }

            KivLabel {
                id: startAddressLabel
                text: "Start address (hex):"
                enabled: root.isPartial
                Layout.preferredWidth: implicitWidth
            }
            KivTextField {
                id: startAddressField
                objectName: "startAddressField"
                inputMask: "HHHHHHHH"
                enabled: root.isPartial
                Layout.preferredWidth: 100
                onEditingFinished: root.zeroIfEmpty(this)
                onActiveFocusChanged: if (!activeFocus) root.zeroIfEmpty(this)
            }
            KivLabel {
                id: byteCountLabel
                text: "Bytes to read (hex):"
                enabled: root.isPartial
                Layout.preferredWidth: implicitWidth
            }
            KivTextField {
                id: byteCountField
                objectName: "byteCountField"
                inputMask: "HHHHHHHH"
                enabled: root.isPartial
                Layout.preferredWidth: 100
                onEditingFinished: root.zeroIfEmpty(this)
                onActiveFocusChanged: if (!activeFocus) root.zeroIfEmpty(this)
            }
        }

        BinaryFile {
            id: outputFile
            objectName: "outputFile"
            Layout.fillWidth: true
            checkable: false
            selectExistingFiles: false
            label: "Output file:"
            fileFilters: ["Binary files (*.bin)", "All files (*)"]
            placeholderText: "Enter an output file path:"
            showOffset: false
            showFileSize: false
        }

        KivButton {
            objectName: "readButton"
            Layout.alignment: Qt.AlignRight
            text: "Read"
            enabled: outputFile.isDirectoryPathValid && !root.isEmptyRange
            onClicked: {
                if (root.isPartial)
                    root.readSpiFlashPartial(outputFile.filePath, InputValues.hexTextToInt32(startAddressField.text),
                                             InputValues.hexTextToInt32(byteCountField.text));
                else
                    root.readSpiFlashChip(outputFile.filePath);
            }
        }
    }
}
