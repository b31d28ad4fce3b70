import QtQuick 2.15
import QtQuick.Layouts 1.15
import com.velmorant.qmlcomponents.fileio 1.0
import "../controls"
import "../dialogs"
import "../fonts"
import "../javascript/UtilityFunctions.js" as UtilityFunctions
import "InputValues.js" as InputValues

// One file choice: a path field with a browse button and a drop target, its check against the file system,
// and optionally a start-offset field and the chosen file's size.
Rectangle {
    id: root

    property bool checkable: true
    property alias checked: enableSwitch.checked
    property string label: "Binary file:"
    property int labelWidth: Math.max(customLabelWidth, labelText.implicitWidth)
    property int customLabelWidth: 0
    property var fileFilters: "All files (*)"
    property bool selectExistingFiles: true
    property string placeholderText: "Placeholder text"
    property alias filePath: pathField.text
    property bool isFilePathValid: false
    property bool isDirectoryPathValid: false
    property string buttonText: "Browse..."
    property string buttonTooltip: "Browse the local filesystem to select a file"
    property bool showOffset: true
    property string offsetLabel: "Offset (hex):"
    property alias offsetValue: offsetField.text
    property bool showFileSize: true
    // A real, not an int: files of 2 GiB and more must keep their size.
    property real fileSizeBytes: 0
    property int spacing: 10

    // Only the element that opened the shared dialog takes its answer.
    property bool hasOpenedDialog: false

    signal invalidFilePath(string path)

    color: "transparent"
    implicitWidth: 400
    implicitHeight: content.implicitHeight

    function setFilePath(path) {
        if (selectExistingFiles) {
            if (FileIoSingleton.doesFileExist(path)) {
                pathField.text = path;
                fileSizeBytes = FileIoSingleton.getFileSizeBytes(path);
                isFilePathValid = true;
            } else {
                isFilePathValid = false;
                invalidFilePath(path);
            }
        } else {
            // An empty path names no file to write, whatever the folder check says about it.
            if (path !== "" && FileIoSingleton.doesDirectoryExist(path) && !FileIoSingleton.isDirectory(path)) {
                pathField.text = path;
                isDirectoryPathValid = true;
            } else {
                isDirectoryPathValid = false;
            }
        }
    }

    function takeFileUrl(url) {
        var path = InputValues.localPathFromUrl(url);
        pathField.text = path;
        setFilePath(path);
    }

    function browse() {
        var dialog = Dialogs.modalFileDialog;
        dialog.title = "Select a bitstream file";
        dialog.selectMultiple = false;
        dialog.modality = Qt.WindowModal;
        dialog.nameFilters = fileFilters;
        dialog.selectExisting = selectExistingFiles;
        hasOpenedDialog = true;
        dialog.open();
    }

    Connections {
        target: Dialogs.modalFileDialog
        function onAccepted() {
            if (root.hasOpenedDialog) {
                root.hasOpenedDialog = false;
                root.takeFileUrl(Dialogs.modalFileDialog.fileUrl);
            }
        }
        function onRejected() {
            root.hasOpenedDialog = false;
        }
    }

    // The browse button sits beside the path field while the field keeps the width it needs there (its own,
    // or its placeholder's with the style's padding of a third of a line on each side). In a narrower row
    // the field takes the whole row and the button moves under its end: beside the offset and size while
    // they leave room, else below them.
    readonly property real pathColumnWidth: width - (checkable ? enableSwitch.implicitWidth + spacing : 0)
                                            - labelWidth - spacing
    readonly property real pathFieldNeededWidth: Math.max(pathField.implicitWidth,
                                                          placeholderMetrics.advanceWidth
                                                          + 2 * Math.round(placeholderMetrics.height / 3))
    readonly property bool browseBesidePath: pathColumnWidth >= pathFieldNeededWidth + spacing
                                                                + browseButton.implicitWidth
    readonly property bool browseBesideDetails: !details.visible
                                                || pathColumnWidth >= details.implicitWidth + spacing
                                                                      + browseButton.implicitWidth
    readonly property int browseRow: browseBesidePath ? 0 : (browseBesideDetails ? 1 : 2)

    TextMetrics {
        id: placeholderMetrics
        font: pathField.font
        text: root.placeholderText
    }

    GridLayout {
        id: content
        anchors.fill: parent
        columns: 3
        columnSpacing: root.spacing
        rowSpacing: root.spacing

        RowLayout {
            spacing: root.spacing
            Layout.row: 0
            Layout.column: 0

            KivSwitch {
                id: enableSwitch
                objectName: "enableSwitch"
                visible: root.checkable
                checked: true
            }
            KivLabel {
                id: labelText
                objectName: "label"
                text: root.label
                enabled: !root.checkable || enableSwitch.checked
                Layout.preferredWidth: root.labelWidth
            }
        }
        KivTextField {
            id: pathField
            objectName: "pathField"
            Layout.row: 0
            Layout.column: 1
            Layout.columnSpan: root.browseBesidePath ? 1 : 2
            Layout.fillWidth: true
            Layout.minimumWidth: 100
            enabled: !root.checkable || enableSwitch.checked
            placeholderText: root.placeholderText
            onDisplayTextChanged: root.setFilePath(displayText)
            onEditingFinished: root.setFilePath(text)

            DropArea {
                anchors.fill: parent
                onDropped: {
                    if (drop.hasUrls && drop.urls.length > 0) {
                        root.takeFileUrl(drop.urls[0]);
                        drop.accept(Qt.CopyAction);
                    }
                }
            }
        }
        KivButton {
            id: browseButton
            objectName: "browseButton"
            Layout.row: root.browseRow
            Layout.column: 2
            Layout.alignment: Qt.AlignRight | Qt.AlignTop
            text: root.buttonText
            tooltip: root.buttonTooltip
            enabled: !root.checkable || enableSwitch.checked
            onClicked: root.browse()
            Keys.onReturnPressed: root.browse()
            Keys.onEnterPressed: root.browse()
        }

        // It takes what the path field leaves beside the button; its own items keep their widths.
        Item {
            id: details
            visible: root.showOffset || root.showFileSize
            enabled: !root.checkable || enableSwitch.checked
            implicitWidth: detailsGrid.implicitWidth
            implicitHeight: detailsGrid.implicitHeight
            Layout.row: 1
            Layout.column: 1
            Layout.columnSpan: root.browseRow === 1 ? 1 : 2
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignLeft | Qt.AlignTop

            GridLayout {
                id: detailsGrid
                columns: 2
                columnSpacing: root.spacing
                rowSpacing: root.spacing

                KivLabel {
                    text: root.offsetLabel
                    visible: root.showOffset
                    Layout.preferredWidth: implicitWidth
                }
                KivTextField {
                    id: offsetField
                    objectName: "offsetField"
                    visible: root.showOffset
                    inputMask: "HHHHHHHH"
                    text: "0"
                    Layout.preferredWidth: 100
                }
                KivLabel {
                    text: "Size:"
                    visible: root.showFileSize
                    font.pointSize: Fonts.pointSizes.fileSizeIndicator
                    Layout.preferredWidth: implicitWidth
                }
                KivLabel {
                    id: sizeText
                    objectName: "sizeText"
                    visible: root.showFileSize
                    font.pointSize: Fonts.pointSizes.fileSizeIndicator
                    text: root.isFilePathValid ? UtilityFunctions.humanFileSize(root.fileSizeBytes) : "-"
                    Layout.preferredWidth: implicitWidth
                }
            }
        }
    }
}
