import QtQuick 2.12
import "../elements"

// The loader sizes this page to itself; the tabs sit 2 below its top and end at its bottom.
Item {
    TabbedViewPanel {
        anchors.fill: parent
        anchors.topMargin: 2
        showHeader: false
        tabNames: ["FTDI 2232H", "Cypress FX3"]
        tabSources: [Qt.resolvedUrl("UsbDevices_Ftdi.qml"), Qt.resolvedUrl("UsbDevices_Fx3.qml")]
    }
}
