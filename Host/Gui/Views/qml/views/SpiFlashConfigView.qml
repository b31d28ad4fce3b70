import QtQuick 2.15
import QtQuick.Layouts 1.15
import "../controls"
import "../elements"

// Programs, erases and reads the module's SPI flash; one page per operation, each with its own settings.
ViewPanel {
    id: root
    objectName: "spiFlashConfigurationView"
    viewTitle: "SPI Flash Configuration"
    implicitWidth: 400
    implicitHeight: 350

    signal programSpiFlash(string binaryFilePath, int startAddress, bool isQuadMode, bool preserveBoundaryData,
                           bool verify, bool bootAfterProgram, int bootTimeoutMilliseconds)
    signal eraseSpiFlashChip()
    signal eraseSpiFlashPartial(int startAddress, int numberOfBytesToErase, bool preserveBoundaryData)
    signal readSpiFlashChip(string outputFilePath)
    signal readSpiFlashPartial(string outputFilePath, int startAddress, int numberOfBytesToRead)

    // The chosen operation is written for the module but not applied: the view opens on "Program".
    ModuleSettings {
        id: settings
        section: "SPIFlash/"
        property string operation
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
                model: ["Program", "Erase", "Read"]
                onCurrentTextChanged: {
                    if (currentText === "")
                        return;
                    console.log("Setting loader source, selection = " + currentText);
                    sectionHeader.sectionHeading = currentText;
                    pageLoader.source = "SpiFlash_" + currentText + ".qml";
                    settings.operation = currentText;
                }
            }
        }

        SectionHeader {
            id: sectionHeader
            objectName: "sectionHeader"
            Layout.fillWidth: true
        }

        Loader {
            id: pageLoader
            objectName: "pageLoader"
            Layout.fillWidth: true
            Layout.fillHeight: true
            asynchronous: false
        }
    }

    Connections {
        target: pageLoader.item
        ignoreUnknownSignals: true
        function onProgramSpiFlash(binaryFilePath, startByteAddress, isQuadMode, preserveBoundaryData, verify,
                                   bootAfterProgram, bootTimeoutMilliseconds) {
            console.log("Signal received in SPI flash config view");
            root.programSpiFlash(binaryFilePath, startByteAddress, isQuadMode, preserveBoundaryData, verify,
                                 bootAfterProgram, bootTimeoutMilliseconds);
        }
        function onEraseSpiFlashChip() {
            console.log("Erase SPI chip signal received in SPI flash config view");
            root.eraseSpiFlashChip();
        }
        function onEraseSpiFlashPartial(startAddress, numberOfBytesToErase, preserveBoundaryData) {
            root.eraseSpiFlashPartial(startAddress, numberOfBytesToErase, preserveBoundaryData);
        }
        function onReadSpiFlashChip(outputFilePath) {
            console.log("Read signal received in SPI flash config view");
            root.readSpiFlashChip(outputFilePath);
        }
        function onReadSpiFlashPartial(outputFilePath, startAddress, numberOfBytesToRead) {
            console.log("Partial read signal received in SPI flash config view");
            root.readSpiFlashPartial(outputFilePath, startAddress, numberOfBytesToRead);
        }
    }
}
