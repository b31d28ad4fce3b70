import QtQuick 2.12
import "../controls"

UsbDeviceList {
    withDescriptionOnly: true

    Row {
        spacing: 10
        KivLabel {
            anchors.verticalCenter: parent.verticalCenter
            text: "Selected USB driver:"
            width: implicitWidth
        }
        KivComboBox {
            model: ["Velmorant", "Cypress"]
        }
    }
}
