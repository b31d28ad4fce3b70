import QtQuick 2.15
import QtQuick.Layouts 1.15
import "../controls"
import "../elements"

// Configures the module's FPGA directly from a bitstream file.
ViewPanel {
    id: root
    objectName: "directConfigurationView"
    viewTitle: "FPGA Configuration"

    signal programFpga(string bitstreamFilePath)

    ModuleSettings {
        section: "DirectConfiguration/"
        property alias bitstreamPath: bitstreamFile.filePath
    }

    ColumnLayout {
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 10
        anchors.topMargin: root.headerBottom + 10
        spacing: 15

        BinaryFile {
            id: bitstreamFile
            objectName: "bitstreamFile"
            Layout.fillWidth: true
            checkable: false
            label: "Bitstream file:"
            placeholderText: "Enter a valid bitstream path"
            showOffset: false
            showFileSize: true
            fileFilters: bitstreamFileFilters
        }

        KivButton {
            objectName: "programButton"
            Layout.alignment: Qt.AlignRight
            text: "Program"
            tooltip: "Program the FPGA with the selected bitstream file"
            enabled: bitstreamFile.isFilePathValid
            onClicked: {
                console.log("Program FPGA direct button clicked, file path = " + bitstreamFile.filePath);
                if (bitstreamFile.isFilePathValid)
                    root.programFpga(bitstreamFile.filePath);
            }
        }
    }
}
