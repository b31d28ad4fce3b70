import QtQuick 2.12
import "../elements"

ViewPanel {
    id: actionsView

    property alias model: actionList.listModel

    viewTitle: "ACTIONS"
    implicitWidth: Math.max(200, actionList.widestItemWidth)

    ListPanel {
        id: actionList
        objectName: "actionsPanel"
        anchors.top: parent.top
        anchors.topMargin: actionsView.headerBottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        z: 2
        showHeader: false
        listModel: typeof actionListModel !== "undefined" ? actionListModel : null
    }
}
