import QtQuick 2.15
import QtQuick.Layouts 1.15
import "../controls"

// Erases the FX3's firmware flash.
Item {
    id: root

    signal eraseFx3SpiFlashChip()

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 10

        KivButton {
            objectName: "eraseButton"
            Layout.alignment: Qt.AlignRight
            text: "Erase"
            onClicked: root.eraseFx3SpiFlashChip()
        }
    }
}
