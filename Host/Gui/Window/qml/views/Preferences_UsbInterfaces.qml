import QtQuick 2.12
import "../elements"

TabbedViewPanel {
    showHeader: false
    y: 2
    height: parent ? parent.height - 2 : 0
    width: parent ? parent.width : 0
    tabNames: ["FTDI 2232H", "Cypress FX3"]
    tabSources: [Qt.resolvedUrl("UsbDevices_Ftdi.qml"), Qt.resolvedUrl("UsbDevices_Fx3.qml")]
}
