import QtQuick 2.12
import "../styling"

Rectangle {
    id: viewPanel

    property string viewTitle: "VIEW TITLE"
    property bool showHeader: true
    // Content anchors here: under the header when it shows, else at the panel's top.
    readonly property real headerBottom: showHeader ? header.y + header.height : 0

    implicitWidth: 300
    implicitHeight: 400
    color: KivColours.viewBackground

    PanelHeader {
        id: header
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        visible: viewPanel.showHeader
        title: viewPanel.viewTitle
    }
}
