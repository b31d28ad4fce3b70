import QtQuick 2.15
import QtQuick.Layouts 1.15
import "../controls"
import "../elements"

// Switches the base board's FT2232H between its two device personalities.
ViewPanel {
    id: root
    objectName: "baseboardFtdi2232hConfigurationView"
    viewTitle: "FTDI 2232H Configuration"
    implicitWidth: 400
    implicitHeight: 100

    signal setFtdiDeviceMode(string deviceMode)

    ModuleSettings {
        section: "Baseboard/FTDI2232H"
        property alias deviceMode: deviceModeSelector.currentIndex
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
                text: "Device mode:"
                Layout.preferredWidth: implicitWidth
            }
            KivComboBox {
                id: deviceModeSelector
                objectName: "deviceModeSelector"
                model: ["Standard", "Xilinx JTAG"]
            }
        }

        KivButton {
            objectName: "setDeviceModeButton"
            Layout.alignment: Qt.AlignRight
            text: "Set device mode"
            onClicked: root.setFtdiDeviceMode(deviceModeSelector.currentText)
        }
    }
}
