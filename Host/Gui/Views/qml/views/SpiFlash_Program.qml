import QtQuick 2.15
import QtQuick.Layouts 1.15
import "../controls"

// The program page: a choice of how the flash image is given, and the form of that choice.
Item {
    id: root

    signal programSpiFlash(string binaryFilePath, int startByteAddress, bool isQuadMode, bool preserveBoundaryData,
                           bool verify, bool bootAfterProgram, int bootTimeoutMilliseconds)

    ModuleSettings {
        section: "SPIFlash/Program"
        property alias fileSelectionMode: fileSelectionSelector.currentIndex
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10

        RowLayout {
            spacing: 10
            visible: fileSelectionSelector.count > 1
            KivLabel {
                text: "File selection:"
                Layout.preferredWidth: implicitWidth
            }
            KivComboBox {
                id: fileSelectionSelector
                objectName: "fileSelectionSelector"
                model: ["Single binary"]
            }
        }

        Loader {
            id: formLoader
            objectName: "formLoader"
            Layout.fillWidth: true
            Layout.fillHeight: true
            source: "SpiFlash_Program_SingleBinary.qml"
        }
    }

    Connections {
        target: formLoader.item
        ignoreUnknownSignals: true
        function onProgramSpiFlash(binaryFilePath, startByteAddress, isQuadMode, preserveBoundaryData, verify,
                                   bootAfterProgram, bootTimeoutMilliseconds) {
            console.log("Program single binary signal received in SpiFlash_Program.qml");
            root.programSpiFlash(binaryFilePath, startByteAddress, isQuadMode, preserveBoundaryData, verify,
                                 bootAfterProgram, bootTimeoutMilliseconds);
        }
    }
}
