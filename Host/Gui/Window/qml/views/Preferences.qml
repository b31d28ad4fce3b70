import QtQuick 2.12
import "../elements"
import "../styling"
import "../fonts"

Rectangle {
    color: KivColours.viewBackground

    ListPanel {
        id: pages
        objectName: "preferencesPages"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        // In a narrow pane the list gives the page room; its items need far less than their full width.
        width: Math.min(implicitWidth, parent.width / 4)
        implicitWidth: 200
        showHeader: false
        showArrow: false
        listModel: ListModel {
            ListElement {
                itemName: "General"
                section: ""
            }
            ListElement {
                itemName: "USB devices"
                section: ""
            }
        }
        onSelectionChanged: {
            if (index === 0) {
                heading.sectionHeading = "General"
                pageLoader.source = "Preferences_General.qml"
            } else if (index === 1) {
                heading.sectionHeading = "USB devices"
                pageLoader.source = "Preferences_UsbInterfaces.qml"
            }
        }
    }

    SectionHeader {
        id: heading
        anchors.left: pages.right
        anchors.leftMargin: 20
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.top: parent.top
        anchors.topMargin: 4
        sectionHeading: "General"
        sectionHeadingSize: Fonts.pointSizes.preferencesSectionHeader
    }
    Loader {
        id: pageLoader
        objectName: "preferencesPageLoader"
        anchors.left: heading.left
        anchors.right: heading.right
        anchors.top: heading.bottom
        anchors.bottom: parent.bottom
        source: "Preferences_General.qml"
    }
}
