import QtQuick 2.12
import QtQuick.Controls 1.4
import "../elements"
import "../controls"

ViewPanel {
    id: propertiesView

    property alias model: propertiesTable.model
    readonly property int propertyCount: propertiesTable.rowCount

    objectName: "modulePropertiesView"
    viewTitle: "Module Properties"

    KivTableView {
        id: propertiesTable
        objectName: "modulePropertiesTable"
        anchors.top: parent.top
        anchors.topMargin: propertiesView.headerBottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        headerVisible: true
        frameVisible: false
        selectionMode: SelectionMode.NoSelection
        sortIndicatorVisible: true
        model: typeof modulePropertiesListModel !== "undefined" ? modulePropertiesListModel : null

        TableViewColumn {
            title: "PROPERTY"
            role: "standardConfigPropertyDescription"
            width: propertiesTable.width / 2 - 1
        }
        TableViewColumn {
            title: "VALUE"
            role: "standardConfigPropertyValue"
            width: propertiesTable.width / 2 - 1
        }
    }
}
