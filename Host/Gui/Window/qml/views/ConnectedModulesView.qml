import QtQuick 2.12
import QtQuick.Controls 1.4
import "../elements"
import "../controls"
import "../styling"

ViewPanel {
    id: connectedModulesView

    property alias model: moduleTable.model
    readonly property int connectedModuleCount: moduleTable.rowCount

    signal enumerateModules
    signal selectedModuleChanged(int selectionIndex)

    // The enumeration has finished: another may be asked for.
    function enumerationComplete() {
        enumerateButton.enabled = true
    }

    objectName: "connectedModulesView"
    viewTitle: "CONNECTED MODULES"
    implicitWidth: 300
    implicitHeight: 400
    color: KivColours.panelBackground

    Item {
        id: summaryRow
        anchors.top: parent.top
        anchors.topMargin: connectedModulesView.headerBottom + 10
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        height: enumerateButton.height

        KivLabel {
            objectName: "moduleCountLabel"
            anchors.left: parent.left
            anchors.right: enumerateButton.left
            anchors.verticalCenter: parent.verticalCenter
            text: moduleTable.rowCount === 1 ? "1 module detected." : moduleTable.rowCount + " modules detected."
        }
        KivButton {
            id: enumerateButton
            objectName: "enumerateButton"
            anchors.right: parent.right
            text: "Enumerate"
            onClicked: {
                console.log("EnumerateConnectedModules Button clicked")
                enabled = false
                connectedModulesView.enumerateModules()
            }
        }
    }

    KivTableView {
        id: moduleTable
        objectName: "connectedModuleList"
        anchors.top: summaryRow.bottom
        anchors.topMargin: 10
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        selectionMode: SelectionMode.SingleSelection
        model: typeof connectedModuleListModel !== "undefined" ? connectedModuleListModel : null

        TableViewColumn {
            title: "PRODUCT FAMILY"
            role: "moduleName"
            width: moduleTable.width / 2 - 1
        }
        TableViewColumn {
            title: "SERIAL NUMBER"
            role: "moduleSerialNumber"
            width: moduleTable.width / 2 - 1
        }

        onRowCountChanged: {
            console.log("ConnectedModuleView: row count changed, " + rowCount)
            if (rowCount > 0) {
                selection.clear()
                selection.select(0)
                currentRow = 0
                connectedModulesView.selectedModuleChanged(0)
            }
        }
        onCurrentRowChanged: {
            console.log("Current row changed, " + currentRow)
            if (currentRow >= 0 && currentRow < rowCount)
                connectedModulesView.selectedModuleChanged(currentRow)
        }
    }
}
