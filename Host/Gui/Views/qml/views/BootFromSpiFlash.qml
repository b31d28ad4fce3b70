import QtQuick 2.15
import QtQuick.Layouts 1.15
import "../controls"
import "../elements"
import "InputValues.js" as InputValues

// Boots the module's FPGA from its SPI flash.
ViewPanel {
    id: root
    objectName: "bootFromSpiFlashView"
    viewTitle: "Boot from SPI Flash"

    signal bootFromSpiFlash(int bootTimeoutMilliseconds)

    ModuleSettings {
        section: "SPIFlash/Boot"
        property alias bootTimeoutMilliseconds: bootTimeoutField.text
    }

    ColumnLayout {
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 10
        anchors.topMargin: root.headerBottom + 10
        spacing: 15

        RowLayout {
            spacing: 10
            KivLabel {
                text: "Boot timeout (milliseconds):"
                Layout.preferredWidth: implicitWidth
            }
            KivTextField {
                id: bootTimeoutField
                objectName: "bootTimeoutField"
                inputMask: "00009"
                text: "5000"
                Layout.preferredWidth: 100
            }
        }

        KivButton {
            objectName: "bootButton"
            Layout.alignment: Qt.AlignRight
            text: "Boot"
            tooltip: "Boot from SPI flash"
            onClicked: root.bootFromSpiFlash(InputValues.decimalTextToInt(bootTimeoutField.text))
        }
    }
}
