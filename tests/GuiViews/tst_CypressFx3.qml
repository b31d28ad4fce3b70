import QtQuick 2.15
import QtTest 1.2

Item {
    id: window
    width: 600
    height: 400

    SignalSpy { id: programSpy; signalName: "programFx3SpiFlash" }
    SignalSpy { id: eraseSpy; signalName: "eraseFx3SpiFlashChip" }

    TestCase {
        id: testCase
        name: "CypressFx3"
        when: windowShown

        property var viewComponent: Qt.createComponent("qrc:///views/CypressFx3.qml")

        function init() {
            testSupport.clearSettings();
            testSupport.setContextProperty("currentModuleSerialNumber", "SIM-0001");
            verify(testSupport.writeFile("firmware.img", 40000));
        }

        function createView() {
            compare(viewComponent.status, Component.Ready, viewComponent.errorString());
            var view = createTemporaryObject(viewComponent, window, {"width": window.width, "height": window.height});
            verify(view !== null);
            programSpy.target = view;
            programSpy.clear();
            eraseSpy.target = view;
            eraseSpy.clear();
            return view;
        }

        function destroyView(view) {
            view.destroy();
            wait(0);
        }

        function page(view) {
            var loader = findChild(view, "pageLoader");
            tryVerify(function () { return loader.item !== null; });
            return loader.item;
        }

        function test_programAndErase() {
            var view = createView();
            compare(view.objectName, "fx3ConfigurationView");
            compare(findChild(view, "sectionHeader").sectionHeading, "Program firmware flash");
            var programPage = page(view);
            var button = findChild(programPage, "programButton");
            verify(!button.enabled);
            findChild(programPage, "firmwareFile").filePath = testSupport.dataPath("firmware.img");
            verify(button.enabled);
            mouseClick(findChild(programPage, "verifySwitch"));
            verify(testSupport.saveSettledScreenshot(view, "CypressFx3-Program"));
            mouseClick(button);
            compare(programSpy.count, 1);
            compare(programSpy.signalArguments[0][0], testSupport.dataPath("firmware.img"));
            compare(programSpy.signalArguments[0][1], true);

            findChild(view, "operationSelector").currentIndex = 1;
            compare(findChild(view, "sectionHeader").sectionHeading, "Erase firmware flash");
            var erasePage = page(view);
            verify(testSupport.saveSettledScreenshot(view, "CypressFx3-Erase"));
            mouseClick(findChild(erasePage, "eraseButton"));
            compare(eraseSpy.count, 1);
        }

        function test_choicesAreSharedByAllModules() {
            var view = createView();
            findChild(page(view), "firmwareFile").filePath = testSupport.dataPath("firmware.img");
            mouseClick(findChild(page(view), "verifySwitch"));
            findChild(view, "operationSelector").currentIndex = 1;
            destroyView(view);
            compare(String(testSupport.storedValue("Preferences/SPIFlash/operation")), "1");
            compare(testSupport.storedValue("Preferences/CypressFx3/Program/firmwareImage"),
                    testSupport.dataPath("firmware.img"));

            // Another module opens on the erase page, and its program page has the same image.
            testSupport.setContextProperty("currentModuleFamily", "Brenna 2");
            testSupport.setContextProperty("currentModuleSerialNumber", "SIM-0009");
            view = createView();
            compare(findChild(view, "operationSelector").currentIndex, 1);
            compare(findChild(view, "sectionHeader").sectionHeading, "Erase firmware flash");
            verify(findChild(page(view), "eraseButton") !== null);
            findChild(view, "operationSelector").currentIndex = 0;
            var programPage = page(view);
            compare(findChild(programPage, "firmwareFile").filePath, testSupport.dataPath("firmware.img"));
            verify(findChild(programPage, "verifySwitch").checked);
            verify(findChild(programPage, "programButton").enabled);
            testSupport.setContextProperty("currentModuleFamily", "Tolva 1");
        }

        function test_deletedImageLeavesProgramDisabled() {
            verify(testSupport.writeFile("old.img", 100));
            var view = createView();
            findChild(page(view), "firmwareFile").filePath = testSupport.dataPath("old.img");
            destroyView(view);
            verify(testSupport.removeFile("old.img"));
            view = createView();
            var programPage = page(view);
            compare(findChild(programPage, "firmwareFile").filePath, testSupport.dataPath("old.img"));
            verify(!findChild(programPage, "programButton").enabled);
            compare(findChild(programPage, "sizeText").text, "-");
        }
    }
}
