import QtQuick 2.12
import QtQuick.Controls 1.4
import "../controls"

// One tab of the USB devices page: a summary, an "Enumerate" button and the device table.
Item {
    id: deviceList

    property bool withDescriptionOnly: false
    default property alias extraContent: extras.data

    Column {
        id: extras
        x: 10
        y: 10
        width: parent.width - 20
        spacing: 10
    }
    Item {
        id: summary
        anchors.top: extras.bottom
        anchors.topMargin: 10
        x: 10
        width: parent.width - 20
        height: enumerateButton.height
        KivLabel {
            anchors.left: parent.left
            anchors.right: enumerateButton.left
            anchors.verticalCenter: parent.verticalCenter
            text: deviceTable.rowCount === 1 ? "1 device detected." : deviceTable.rowCount + " devices detected."
        }
        KivButton {
            id: enumerateButton
            anchors.right: parent.right
            text: "Enumerate"
            // The list is not refreshed from here; a click only announces the first row again.
            onClicked: {
                if (deviceTable.rowCount > 0)
                    deviceTable.activated(0)
            }
        }
    }
    KivTableView {
        id: deviceTable
        objectName: "connectedDeviceList"
        anchors.top: summary.bottom
        anchors.topMargin: 10
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        model: typeof connectedDeviceListModel !== "undefined" ? connectedDeviceListModel : null

        TableViewColumn {
            title: "DEVICE INDEX"
            role: "deviceIndex"
            width: deviceTable.width / 6 - 1
        }
        TableViewColumn {
            title: "DESCRIPTION"
            role: "description"
            width: deviceTable.width * 3 / 6 - 1
        }
        TableViewColumn {
            title: "SERIAL NUMBER"
            role: "serialNumber"
            visible: !deviceList.withDescriptionOnly
            width: deviceTable.width * 2 / 6 - 1
        }
    }
}
