import QtQuick 2.12
import "../styling"
import "../fonts"

ViewPanel {
    id: listPanel

    property alias listModel: listView.model
    property string sectionProperty: "section"
    property bool showArrow: true
    readonly property alias currentIndex: listView.currentIndex
    readonly property alias count: listView.count
    // The width the longest item needs to show its text whole beside the current item's arrow.
    readonly property real widestItemWidth: {
        var widest = 0;
        var items = listView.contentItem.children;
        for (var i = 0; i < items.length; ++i) {
            if (items[i].isListPanelItem)
                widest = Math.max(widest, items[i].implicitWidth);
        }
        return widest;
    }

    signal selectionChanged(int index)

    viewTitle: "LIST PANEL TITLE"

    ListView {
        id: listView
        objectName: "listPanelList"
        anchors.top: parent.top
        anchors.topMargin: listPanel.headerBottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        currentIndex: 0
        highlightFollowsCurrentItem: false

        section.property: listPanel.sectionProperty
        section.criteria: ViewSection.FullString
        section.delegate: Rectangle {
            width: listView.width
            height: 25
            color: KivColours.actionsPanelSectionHeader
            Text {
                anchors.fill: parent
                anchors.margins: 5
                verticalAlignment: Text.AlignVCenter
                text: section
                color: KivColours.tableViewHeaderText
                font.family: Fonts.applicationFont.name
                font.pointSize: Fonts.pointSizes.listPanelSectionHeading
                font.letterSpacing: 1
            }
        }

        delegate: Rectangle {
            id: item
            readonly property bool isCurrent: ListView.isCurrentItem
            readonly property bool isListPanelItem: true
            objectName: "listPanelItem" + index
            implicitWidth: itemText.anchors.leftMargin + itemText.implicitWidth + 5 + currentArrow.width
                           + currentArrow.anchors.rightMargin
            width: listView.width
            height: 30
            color: KivColours.viewBackground

            Rectangle {
                objectName: "currentBar"
                visible: item.isCurrent
                width: 5
                height: parent.height
                color: KivColours.buttonOutlineActive
            }
            Text {
                id: itemText
                objectName: "itemText"
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: itemName
                color: (item.isCurrent || itemMouse.containsMouse) ? "white" : "gray"
                font.family: Fonts.applicationFont.name
                font.pointSize: Fonts.pointSizes.listPanelItem
            }
            Image {
                id: currentArrow
                objectName: "currentArrow"
                visible: item.isCurrent
                anchors.right: parent.right
                anchors.rightMargin: 5
                anchors.verticalCenter: parent.verticalCenter
                source: "../images/arrow-right-white.svg"
                sourceSize: Qt.size(10, 10)
                opacity: !listPanel.showArrow ? 0 : (listPanel.enabled ? 0.6 : 0.5)
            }
            MouseArea {
                id: itemMouse
                anchors.fill: parent
                hoverEnabled: true
                onClicked: {
                    listView.currentIndex = index
                    item.forceActiveFocus()
                }
            }
        }

        onCountChanged: {
            if (count > 0)
                currentIndex = 0
        }
        onCurrentIndexChanged: {
            // A model emptied and refilled in one go leaves the list without a current row while it has
            // rows: the first row becomes current again.
            if (currentIndex < 0 && count > 0) {
                currentIndex = 0
                return
            }
            console.log("Emitting selectionChanged, index = " + currentIndex)
            if (count > 0)
                listPanel.selectionChanged(currentIndex)
        }
    }
}
