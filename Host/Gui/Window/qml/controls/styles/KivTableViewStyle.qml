import QtQuick 2.12
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import "../../styling"
import "../../fonts"

TableViewStyle {
    id: tableStyle

    activateItemOnSingleClick: true
    backgroundColor: KivColours.tableViewItemBackground
    alternateBackgroundColor: KivColours.tableViewItemBackground
    textColor: KivColours.textDefault
    highlightedTextColor: KivColours.textActiveHasFocus
    frame: Item {}
    padding.top: control.headerVisible ? 0 : 1

    headerDelegate: Rectangle {
        height: 25
        gradient: Gradient {
            GradientStop {
                position: 0
                color: KivColours.tableViewItemBackgroundAlt
            }
            GradientStop {
                position: 1
                color: KivColours.tableViewItemBackground
            }
        }
        Text {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignLeft
            elide: Text.ElideRight
            text: styleData.value
            color: KivColours.tableViewHeaderText
            font.family: Fonts.applicationFont.name
            font.pointSize: Fonts.pointSizes.tableHeading
            font.letterSpacing: 0.5
        }
    }

    rowDelegate: Rectangle {
        // Filler rows below the last item have a row index too; only item rows get the line and the hover.
        readonly property bool itemRow: styleData.row !== undefined && styleData.row !== null
                                        && styleData.row >= 0 && styleData.row <= control.rowCount
        objectName: "tableRow"
        height: 25
        color: styleData.selected ? (control.activeFocus ? KivColours.activeHasFocus
                                                         : KivColours.tableViewItemBackgroundActive)
                                  : ((itemRow && hover.containsMouse) ? KivColours.tableViewItemBackgroundHover
                                                                      : KivColours.tableViewItemBackground)
        MouseArea {
            id: hover
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.NoButton
        }
        Rectangle {
            objectName: "tableRowLine"
            visible: parent.itemRow
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: "#11FFFFFF"
        }
    }

    itemDelegate: Item {
        Text {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.verticalCenterOffset: 1
            horizontalAlignment: styleData.textAlignment
            elide: styleData.elideMode
            text: styleData.value !== undefined ? styleData.value : ""
            color: styleData.textColor
            font.family: Fonts.applicationFont.name
            font.pointSize: Fonts.pointSizes.tableItem
        }
    }
}
