import QtQuick 2.12
import "../controls"

ViewPanel {
    id: panel

    property var tabNames
    property var tabSources
    readonly property alias tabView: tabs

    viewTitle: "TABBED PANEL"

    KivTabView {
        id: tabs
        anchors.top: parent.top
        anchors.topMargin: panel.headerBottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }

    Component.onCompleted: {
        if (!tabNames || !tabSources || tabNames.length !== tabSources.length)
            return
        for (var i = 0; i < tabNames.length; ++i) {
            var component = Qt.createComponent(tabSources[i])
            tabs.addTab(tabNames[i], component)
        }
    }
}
