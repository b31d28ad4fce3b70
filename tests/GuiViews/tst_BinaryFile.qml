import QtQuick 2.15
import QtTest 1.2
import "qrc:///views/InputValues.js" as InputValues
import "qrc:///dialogs"

Item {
    id: window
    width: 600
    height: 200

    TestCase {
        id: testCase
        name: "BinaryFile"
        when: windowShown

        property var elementComponent: Qt.createComponent("qrc:///views/BinaryFile.qml")

        function createElement(properties) {
            compare(elementComponent.status, Component.Ready, elementComponent.errorString());
            var element = createTemporaryObject(elementComponent, window, properties);
            verify(element !== null);
            element.width = window.width;
            return element;
        }

        function test_localPathFromUrl_data() {
            return [
                {tag: "plain", url: "file:///home/u/x.bit", path: "/home/u/x.bit"},
                {tag: "localhost", url: "file://localhost/home/u/x.bit", path: "/home/u/x.bit"},
                {tag: "escaped space", url: "file:///home/u/my%20files/x.bit", path: "/home/u/my files/x.bit"},
                {tag: "escaped non-ASCII", url: "file:///home/u/Bitstr%C3%B8m.bit", path: "/home/u/Bitstrøm.bit"},
                {tag: "escaped percent and hash", url: "file:///tmp/100%25%23.bin", path: "/tmp/100%#.bin"},
                {tag: "not a file URL", url: "/already/a/path", path: "/already/a/path"}
            ];
        }

        function test_localPathFromUrl(data) {
            compare(InputValues.localPathFromUrl(data.url), data.path);
        }

        function test_numberTexts_data() {
            return [
                {tag: "empty hex", hex: "", value: 0},
                {tag: "hex 400", hex: "400", value: 0x400},
                {tag: "hex lower case", hex: "abc", value: 0xABC},
                {tag: "eight F digits", hex: "FFFFFFFF", value: -1},
                {tag: "top bit", hex: "80000000", value: -2147483648}
            ];
        }

        function test_numberTexts(data) {
            compare(InputValues.hexTextToInt32(data.hex), data.value);
        }

        function test_millisecondTexts() {
            compare(InputValues.decimalTextToInt(""), 0);
            compare(InputValues.decimalTextToInt("5000"), 5000);
            compare(InputValues.decimalTextToInt("99999"), 99999);
        }

        // Browse, as a person does it: the dialog opens with this element's filters and the chosen file
        // comes back as its real local path, however its name is spelled.
        function test_browseGivesTheLocalPath() {
            var name = "my files/Bitstrøm ü #1.bit";
            verify(testSupport.writeFile(name, 2048));
            var other = createElement({"fileFilters": ["Other (*.x)"]});
            var element = createElement({"fileFilters": ["Bitstream files (*.bit)"]});
            mouseClick(findChild(element, "browseButton"));
            var dialog = Dialogs.modalFileDialog;
            verify(dialog.visible);
            compare(dialog.title, "Select a bitstream file");
            compare(dialog.nameFilters, ["Bitstream files (*.bit)"]);
            verify(dialog.selectExisting);
            verify(!dialog.selectMultiple);

            dialog.clearSelection();
            verify(dialog.addSelection(testSupport.dataUrl(name)));
            dialog.accept();
            compare(element.filePath, testSupport.dataPath(name));
            verify(element.isFilePathValid);
            compare(element.fileSizeBytes, 2048);
            // Only the element that opened the dialog takes its answer.
            compare(other.filePath, "");
        }

        function test_rejectedDialogLeavesThePath() {
            verify(testSupport.writeFile("kept.bit", 10));
            var element = createElement({"filePath": testSupport.dataPath("kept.bit")});
            mouseClick(findChild(element, "browseButton"));
            Dialogs.modalFileDialog.reject();
            compare(element.filePath, testSupport.dataPath("kept.bit"));
            verify(element.isFilePathValid);
        }

        function test_outputPath_data() {
            return [
                {tag: "new file in an existing folder", name: "out.bin", valid: true},
                {tag: "existing file", name: "existing.bin", valid: true},
                {tag: "existing folder", name: "outputs", valid: false},
                {tag: "folder that does not exist", name: "nowhere/out.bin", valid: false},
                {tag: "empty", name: "", valid: false}
            ];
        }

        function test_outputPath(data) {
            verify(testSupport.makeFolder("outputs"));
            verify(testSupport.writeFile("existing.bin", 1));
            var element = createElement({"selectExistingFiles": false});
            // Start from a valid path, so that an invalid one must clear the flag.
            element.filePath = testSupport.dataPath("valid.bin");
            verify(element.isDirectoryPathValid);
            element.filePath = data.name === "" ? "" : testSupport.dataPath(data.name);
            compare(element.isDirectoryPathValid, data.valid);
        }

        function test_switchEnablesTheRow() {
            var element = createElement({});
            var field = findChild(element, "pathField");
            verify(field.enabled);
            mouseClick(findChild(element, "enableSwitch"));
            verify(!element.checked);
            verify(!field.enabled);
            verify(!findChild(element, "browseButton").enabled);
            verify(!findChild(element, "offsetField").enabled);
            var plain = createElement({"checkable": false});
            verify(!findChild(plain, "enableSwitch").visible);
            verify(findChild(plain, "pathField").enabled);
        }
    }
}
