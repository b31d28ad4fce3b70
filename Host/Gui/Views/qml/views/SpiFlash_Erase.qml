import QtQuick 2.15
import QtQuick.Controls 1.4
import QtQuick.Layouts 1.15
import "../controls"
import "InputValues.js" as InputValues

// Erases the whole flash, or a range of it.
Item {
    id: root

    readonly property bool isPartial: partialButton.checked
    // A range of no bytes does nothing, yet would be reported as done (or, on some modules, as failed): it is
    // not offered.
    readonly property bool isEmptyRange: isPartial && InputValues.hexTextToInt32(byteCountField.text) === 0
    // Four columns while the two range fields fit side by side; in a narrower page each field takes a row.
    readonly property bool rangeFieldsSideBySide: width >= Math.max(modeLabel.implicitWidth,
                                                                    startAddressLabel.implicitWidth,
                                                                    preserveBoundaryDataLabel.implicitWidth)
                                                           + startAddressField.Layout.preferredWidth
                                                           + byteCountLabel.implicitWidth
                                                           + byteCountField.Layout.preferredWidth
                                                           + 3 * grid.columnSpacing

    signal eraseSpiFlashChip()
    signal eraseSpiFlashPartial(int startByteAddress, int numberOfBytesToErase, bool preserveBoundaryData)

    // An emptied field is shown as the 0 it counts as once the user leaves it. Leaving is watched as well as
    // editing finishing, since the mask makes a short entry unacceptable and then no editing-finished comes.
    function zeroIfEmpty(field) {
        if (field.text === "")
            field.text = "0";
    }

    ModuleSettings {
        section: "SPIFlash/Erase"
        property alias partialErase: partialButton.checked
        property alias startAddress: startAddressField.text
        property alias numberOfBytesToErase: byteCountField.text
        property alias preserveBoundaryData: preserveBoundaryDataSwitch.checked
    }

    ExclusiveGroup {
        id: eraseMode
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
                text: "Erase mode:"
                Layout.preferredWidth: implicitWidth
            }
            RowLayout {
                spacing: grid.columnSpacing
                Layout.columnSpan: grid.columns - 1
                KivRadioButton {
                    id: fullChipButton
                    objectName: "fullChipButton"
                    text: "Full chip"
                    exclusiveGroup: eraseMode
                    checked: !partialButton.checked
                }
                KivRadioButton {
                    id: partialButton
                    objectName: "partialButton"
                    text: "Partial"
                    exclusiveGroup: eraseMode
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
                text: "0"
                enabled: root.isPartial
                Layout.preferredWidth: 100
                onEditingFinished: root.zeroIfEmpty(this)
                onActiveFocusChanged: if (!activeFocus) root.zeroIfEmpty(this)
            }
            KivLabel {
                id: byteCountLabel
                text: "Bytes to erase (hex):"
                enabled: root.isPartial
                Layout.preferredWidth: implicitWidth
            }
            KivTextField {
                id: byteCountField
                objectName: "byteCountField"
                inputMask: "HHHHHHHH"
                text: "400"
                enabled: root.isPartial
                Layout.preferredWidth: 100
                onEditingFinished: root.zeroIfEmpty(this)
                onActiveFocusChanged: if (!activeFocus) root.zeroIfEmpty(this)
            }

            KivLabel {
                id: preserveBoundaryDataLabel
                text: "Preserve boundary data"
                enabled: root.isPartial
                Layout.preferredWidth: implicitWidth
            }
            KivSwitch {
                id: preserveBoundaryDataSwitch
                objectName: "preserveBoundaryDataSwitch"
                checked: false
                enabled: root.isPartial
                Layout.columnSpan: grid.columns - 1
            }
        }

        KivButton {
            objectName: "eraseButton"
            Layout.alignment: Qt.AlignRight
            text: "Erase"
            enabled: !root.isEmptyRange
            onClicked: {
                if (root.isPartial)
                    root.eraseSpiFlashPartial(InputValues.hexTextToInt32(startAddressField.text),
                                              InputValues.hexTextToInt32(byteCountField.text),
                                              preserveBoundaryDataSwitch.checked);
                else
                    root.eraseSpiFlashChip();
            }
        }
    }
}
