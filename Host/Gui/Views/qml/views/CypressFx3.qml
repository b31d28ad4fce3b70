import QtQuick 2.15
import QtQuick.Layouts 1.15
import Qt.labs.settings 1.1
import "../controls"
import "../elements"

// Programs or erases the firmware flash of the FX3 controller. Its choices are shared by all modules.
ViewPanel {
    id: root
    objectName: "fx3ConfigurationView"
    viewTitle: "Cypress FX3 Configuration"
    implicitWidth: 400
    implicitHeight: 350

    signal programFx3SpiFlash(string binaryFilePath, bool verify)
    signal eraseFx3SpiFlashChip()

    Settings {
        category: "Preferences/SPIFlash/"
        property alias operation: operationSelector.currentIndex
    }

    ColumnLayout {
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 10
        anchors.topMargin: root.headerBottom + 10
        spacing: 10

        RowLayout {
            spacing: 10
            KivLabel {
                text: "Operation:"
                Layout.preferredWidth: implicitWidth
            }
            KivComboBox {
                id: operationSelector
                objectName: "operationSelector"
                model: ["Program firmware flash", "Erase firmware flash"]
                onCurrentIndexChanged: {
                    if (currentIndex === 1) {
                        sectionHeader.sectionHeading = "Erase firmware flash";
                        pageLoader.source = "CypressFx3_Erase.qml";
                    } else if (currentIndex === 0) {
                        sectionHeader.sectionHeading = "Program firmware flash";
                        pageLoader.source = "CypressFx3_Program.qml";
                    }
                }
            }
        }

        SectionHeader {
            id: sectionHeader
            objectName: "sectionHeader"
            Layout.fillWidth: true
            sectionHeading: "Program firmware flash"
        }

        LoaderWithSpinner {
            id: pageLoader
            objectName: "pageLoader"
            Layout.fillWidth: true
            Layout.fillHeight: true
            source: "CypressFx3_Program.qml"
        }
    }

    Connections {
        target: pageLoader.item
        ignoreUnknownSignals: true
        function onProgramFx3SpiFlash(binaryFilePath, verify) {
            console.log("Program signal received in FX3 flash config view");
            root.programFx3SpiFlash(binaryFilePath, verify);
        }
        function onEraseFx3SpiFlashChip() {
            console.log("Erase FX3 flash signal received in FX3 flash config view");
            root.eraseFx3SpiFlashChip();
        }
    }
}
