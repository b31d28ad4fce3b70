import QtQuick 2.15
import QtQuick.Layouts 1.15
import "../controls"
import "../elements"

// The base board's identity, as the application object gives it for the selected module.
ViewPanel {
    id: root
    objectName: "baseboardInformationView"
    viewTitle: "Baseboard Information"

    GridLayout {
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 10
        anchors.topMargin: root.headerBottom + 10
        columns: 3
        rowSpacing: 20
        columnSpacing: 20

        KivLabel {
            text: "Type:"
            Layout.preferredWidth: implicitWidth
        }
        KivTextField {
            objectName: "baseboardTypeField"
            readOnly: true
            text: baseboardType
            Layout.fillWidth: true
            Layout.columnSpan: 2
        }
        KivLabel {
            text: "Hardware revision:"
            Layout.preferredWidth: implicitWidth
        }
        KivTextField {
            objectName: "hardwareRevisionField"
            readOnly: true
            text: baseboardHardwareRevision
            Layout.fillWidth: true
            Layout.columnSpan: 2
        }
        KivLabel {
            text: "System controller firmware version:"
            Layout.preferredWidth: implicitWidth
        }
        KivTextField {
            objectName: "systemControllerFirmwareVersionField"
            readOnly: true
            text: systemControllerFirmwareVersion
            Layout.fillWidth: true
            Layout.columnSpan: 2
        }
    }
}
