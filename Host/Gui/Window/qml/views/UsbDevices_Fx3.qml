import QtQuick 2.12
import QtQuick.Layouts 1.3
import "../controls"

UsbDeviceList {
    withDescriptionOnly: true

    RowLayout {
        width: parent.width
        spacing: 10
        KivLabel {
            text: "Selected USB driver:"
            Layout.preferredWidth: implicitWidth
        }
        // Narrower than its own width where the tab is; its entries are short.
        KivComboBox {
            model: ["Velmorant", "Cypress"]
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
        }
    }
}
