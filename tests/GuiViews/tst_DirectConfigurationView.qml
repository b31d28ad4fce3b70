import QtQuick 2.15
import QtTest 1.2

Item {
    id: window
    width: 600
    height: 400

    SignalSpy {
        id: programSpy
        signalName: "programFpga"
    }

    TestCase {
        id: testCase
        name: "DirectConfigurationView"
        when: windowShown

        property var viewComponent: Qt.createComponent("qrc:///views/DirectConfigurationView.qml")

        function init() {
            testSupport.clearSettings();
            testSupport.setContextProperty("currentModuleSerialNumber", "SIM-0001");
            verify(testSupport.writeFile("bitstream.bit", 1536));
        }

        function createView() {
            compare(viewComponent.status, Component.Ready, viewComponent.errorString());
            var view = createTemporaryObject(viewComponent, window, {"width": window.width, "height": window.height});
            verify(view !== null);
            programSpy.target = view;
            programSpy.clear();
            return view;
        }

        function destroyView(view) {
            view.destroy();
            wait(0);
        }

        function typeText(item, text) {
            mouseClick(item);
            for (var i = 0; i < text.length; ++i)
                keyClick(text.charAt(i));
        }

        function test_typedPathEnablesProgramOnceTheFileExists() {
            var view = createView();
            var field = findChild(view, "pathField");
            var button = findChild(view, "programButton");
            var path = testSupport.dataPath("bitstream.bit");
            typeText(field, path.slice(0, -1));
            verify(!button.enabled);
            compare(findChild(view, "sizeText").text, "-");
            keyClick(path.slice(-1));
            compare(field.text, path);
            verify(button.enabled);
            compare(findChild(view, "sizeText").text, "1.5 kB");

            mouseClick(button);
            compare(programSpy.count, 1);
            compare(programSpy.signalArguments[0][0], path);
            verify(testSupport.saveSettledScreenshot(view, "DirectConfigurationView"));
        }

        function test_missingFileKeepsProgramDisabled() {
            var view = createView();
            var binaryFile = findChild(view, "bitstreamFile");
            var invalidSpy = createTemporaryQmlObject("import QtTest 1.2; SignalSpy { signalName: \"invalidFilePath\" }",
                                                      testCase);
            invalidSpy.target = binaryFile;
            binaryFile.filePath = testSupport.dataPath("missing.bit");
            verify(!findChild(view, "programButton").enabled);
            compare(findChild(view, "sizeText").text, "-");
            verify(invalidSpy.count > 0);
            compare(invalidSpy.signalArguments[invalidSpy.count - 1][0], testSupport.dataPath("missing.bit"));
            // A folder is not a bitstream either.
            verify(testSupport.makeFolder("folder.bit"));
            binaryFile.filePath = testSupport.dataPath("folder.bit");
            verify(!findChild(view, "programButton").enabled);
        }

        function test_fileOfSeveralGibibytesShowsItsSizeAndIsAccepted() {
            verify(testSupport.writeFile("large.bit", 3 * 1024 * 1024 * 1024));
            var view = createView();
            findChild(view, "bitstreamFile").filePath = testSupport.dataPath("large.bit");
            compare(findChild(view, "sizeText").text, "3.0 GB");
            mouseClick(findChild(view, "programButton"));
            compare(programSpy.count, 1);
        }

        function test_pathIsRememberedPerModule() {
            var path = testSupport.dataPath("bitstream.bit");
            var view = createView();
            findChild(view, "bitstreamFile").filePath = path;
            destroyView(view);
            compare(testSupport.storedValue("Preferences/Modules/Tolva 1/SIM-0001/DirectConfiguration/bitstreamPath"),
                    path);

            testSupport.setContextProperty("currentModuleSerialNumber", "SIM-0002");
            view = createView();
            compare(findChild(view, "pathField").text, "");
            verify(!findChild(view, "programButton").enabled);
            destroyView(view);

            testSupport.setContextProperty("currentModuleSerialNumber", "SIM-0001");
            view = createView();
            compare(findChild(view, "pathField").text, path);
            verify(findChild(view, "programButton").enabled);
        }

        function test_rememberedPathOfADeletedFileLeavesProgramDisabled() {
            verify(testSupport.writeFile("deleted.bit", 100));
            var view = createView();
            findChild(view, "bitstreamFile").filePath = testSupport.dataPath("deleted.bit");
            destroyView(view);
            verify(testSupport.removeFile("deleted.bit"));

            view = createView();
            compare(findChild(view, "pathField").text, testSupport.dataPath("deleted.bit"));
            verify(!findChild(view, "programButton").enabled);
            compare(findChild(view, "sizeText").text, "-");
        }
    }
}
