pragma Singleton
import QtQuick 2.12
import QtQuick.Dialogs 1.2

// One file dialog that all views share.
QtObject {
    readonly property FileDialog modalFileDialog: FileDialog {
        objectName: "modalFileDialog"
        selectMultiple: false
        modality: Qt.WindowModal
    }
}
