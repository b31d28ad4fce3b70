import QtQuick 2.15
import QtTest 1.2

Item {
    id: window
    width: 600
    height: 500

    SignalSpy { id: programSpy; signalName: "programSpiFlash" }
    SignalSpy { id: eraseChipSpy; signalName: "eraseSpiFlashChip" }
    SignalSpy { id: erasePartialSpy; signalName: "eraseSpiFlashPartial" }
    SignalSpy { id: readChipSpy; signalName: "readSpiFlashChip" }
    SignalSpy { id: readPartialSpy; signalName: "readSpiFlashPartial" }

    TestCase {
        id: testCase
        name: "SpiFlashConfigView"
        when: windowShown

        property var viewComponent: Qt.createComponent("qrc:///views/SpiFlashConfigView.qml")
        readonly property string modulePrefix: "Preferences/Modules/Tolva 1/SIM-0001/SPIFlash/"

        function init() {
            testSupport.clearSettings();
            testSupport.setContextProperty("currentModuleSerialNumber", "SIM-0001");
            testSupport.setContextProperty("moduleType", "FPGA");
            verify(testSupport.writeFile("image.bin", 4096));
        }

        function createView() {
            compare(viewComponent.status, Component.Ready, viewComponent.errorString());
            var view = createTemporaryObject(viewComponent, window, {"width": window.width, "height": window.height});
            verify(view !== null);
            var spies = [programSpy, eraseChipSpy, erasePartialSpy, readChipSpy, readPartialSpy];
            for (var i = 0; i < spies.length; ++i) {
                spies[i].target = view;
                spies[i].clear();
            }
            return view;
        }

        function destroyView(view) {
            view.destroy();
            wait(0);
        }

        function signalArguments(spy, index) {
            return Array.prototype.slice.call(spy.signalArguments[index]);
        }

        function selectOperation(view, index) {
            findChild(view, "operationSelector").currentIndex = index;
            return findChild(view, "pageLoader").item;
        }

        function replaceText(field, text) {
            mouseClick(field);
            keyClick(Qt.Key_A, Qt.ControlModifier);
            keyClick(Qt.Key_Delete);
            for (var i = 0; i < text.length; ++i)
                keyClick(text.charAt(i));
        }

        function test_programSendsTheFormsValues() {
            var view = createView();
            var page = selectOperation(view, 0);
            compare(findChild(view, "sectionHeader").sectionHeading, "Program");
            var button = findChild(page, "programButton");
            verify(!button.enabled);
            findChild(page, "binaryFile").filePath = testSupport.dataPath("image.bin");
            verify(button.enabled);
            replaceText(findChild(page, "offsetField"), "FFFFFFFF");
            findChild(page, "configModeSelector").currentIndex = 1;
            mouseClick(findChild(page, "verifySwitch"));
            replaceText(findChild(page, "bootTimeoutField"), "1234");
            verify(testSupport.saveSettledScreenshot(view, "SpiFlashConfigView-Program"));
            mouseClick(button);

            compare(programSpy.count, 1);
            compare(signalArguments(programSpy, 0),
                    [testSupport.dataPath("image.bin"), -1 /* 0xFFFFFFFF */, true, false, true, true, 1234]);
        }

        function test_programDefaultsAndEmptyFields() {
            var view = createView();
            var page = selectOperation(view, 0);
            findChild(page, "binaryFile").filePath = testSupport.dataPath("image.bin");
            // An emptied start address stays empty and counts as 0; booting off still sends the timeout.
            replaceText(findChild(page, "offsetField"), "");
            mouseClick(findChild(page, "bootAfterProgramSwitch"));
            verify(!findChild(page, "bootTimeoutField").enabled);
            mouseClick(findChild(page, "programButton"));
            compare(findChild(page, "offsetField").text, "");
            compare(signalArguments(programSpy, 0), [testSupport.dataPath("image.bin"), 0, false, false, false, false, 5000]);
        }

        function test_socModuleAlwaysProgramsInQuadMode() {
            testSupport.setContextProperty("moduleType", "SoC");
            var view = createView();
            var page = selectOperation(view, 0);
            verify(!findChild(page, "configModeSelector").visible);
            findChild(page, "binaryFile").filePath = testSupport.dataPath("image.bin");
            mouseClick(findChild(page, "programButton"));
            compare(programSpy.signalArguments[0][2], true);
        }

        function test_eraseFullAndPartial() {
            var view = createView();
            var page = selectOperation(view, 1);
            compare(findChild(view, "sectionHeader").sectionHeading, "Erase");
            verify(!findChild(page, "startAddressField").enabled);
            verify(!findChild(page, "preserveBoundaryDataSwitch").enabled);
            mouseClick(findChild(page, "eraseButton"));
            compare(eraseChipSpy.count, 1);

            mouseClick(findChild(page, "partialButton"));
            verify(findChild(page, "startAddressField").enabled);
            verify(testSupport.saveSettledScreenshot(view, "SpiFlashConfigView-Erase"));
            mouseClick(findChild(page, "eraseButton"));
            compare(erasePartialSpy.count, 1);
            compare(signalArguments(erasePartialSpy, 0), [0, 0x400, false]);
            compare(eraseChipSpy.count, 1);

            mouseClick(findChild(page, "preserveBoundaryDataSwitch"));
            replaceText(findChild(page, "startAddressField"), "10000");
            replaceText(findChild(page, "byteCountField"), "");
            mouseClick(findChild(page, "startAddressField"));
            compare(findChild(page, "byteCountField").text, "0");
            replaceText(findChild(page, "byteCountField"), "2000");
            mouseClick(findChild(page, "eraseButton"));
            compare(signalArguments(erasePartialSpy, 1), [0x10000, 0x2000, true]);
        }

        function test_readNeedsAValidOutputPath() {
            verify(testSupport.makeFolder("outputs"));
            var view = createView();
            var page = selectOperation(view, 2);
            compare(findChild(view, "sectionHeader").sectionHeading, "Read");
            var button = findChild(page, "readButton");
            var output = findChild(page, "outputFile");
            verify(!button.enabled);
            output.filePath = testSupport.dataPath("outputs");
            verify(!button.enabled);
            output.filePath = testSupport.dataPath("nowhere/flash.bin");
            verify(!button.enabled);
            output.filePath = testSupport.dataPath("outputs/flash.bin");
            verify(button.enabled);
            output.filePath = "";
            verify(!button.enabled);

            output.filePath = testSupport.dataPath("outputs/flash.bin");
            mouseClick(button);
            compare(signalArguments(readChipSpy, 0), [testSupport.dataPath("outputs/flash.bin")]);

            mouseClick(findChild(page, "partialButton"));
            compare(findChild(page, "startAddressField").text, "");
            replaceText(findChild(page, "startAddressField"), "");
            replaceText(findChild(page, "byteCountField"), "1000");
            compare(findChild(page, "startAddressField").text, "0");
            verify(testSupport.saveSettledScreenshot(view, "SpiFlashConfigView-Read"));
            mouseClick(button);
            compare(signalArguments(readPartialSpy, 0), [testSupport.dataPath("outputs/flash.bin"), 0, 0x1000]);
        }

        // A partial range of no bytes is not offered, emptied or 0 in any form; one byte or more is, up to the
        // largest count the field takes. The whole chip does not depend on the count.
        function test_partialRangeOfNoBytesIsNotOffered_data() {
            return [{tag: "erase", operation: 1, button: "eraseButton", spy: erasePartialSpy, chipSpy: eraseChipSpy},
                    {tag: "read", operation: 2, button: "readButton", spy: readPartialSpy, chipSpy: readChipSpy}];
        }

        function test_partialRangeOfNoBytesIsNotOffered(data) {
            verify(testSupport.makeFolder("outputs"));
            var view = createView();
            var page = selectOperation(view, data.operation);
            var output = findChild(page, "outputFile");
            if (output)
                output.filePath = testSupport.dataPath("outputs/flash.bin");
            var button = findChild(page, data.button);
            var countField = findChild(page, "byteCountField");
            mouseClick(findChild(page, "partialButton"));
            var counts = [{text: "", bytes: 0}, {text: "0", bytes: 0}, {text: "00000000", bytes: 0},
                          {text: "1", bytes: 1}, {text: "FFFFFFFF", bytes: -1 /* 0xFFFFFFFF */}];
            for (var i = 0; i < counts.length; ++i) {
                var sent = data.spy.count;
                replaceText(countField, counts[i].text);
                compare(button.enabled, counts[i].bytes !== 0, "count \"" + counts[i].text + "\"");
                mouseClick(button);
                var sends = counts[i].bytes !== 0 ? 1 : 0;
                compare(data.spy.count, sent + sends, "count \"" + counts[i].text + "\"");
                if (sends > 0)
                    compare(data.spy.signalArguments[sent][data.operation === 1 ? 1 : 2], counts[i].bytes);
            }
            replaceText(countField, "0");
            verify(!button.enabled);
            mouseClick(findChild(page, "fullChipButton"));
            verify(button.enabled);
            mouseClick(button);
            compare(data.chipSpy.count, 1);
        }

        function test_pagesRememberTheirValuesPerModule() {
            verify(testSupport.makeFolder("outputs"));
            var view = createView();
            var page = selectOperation(view, 0);
            findChild(page, "binaryFile").filePath = testSupport.dataPath("image.bin");
            replaceText(findChild(page, "offsetField"), "2000");
            findChild(page, "configModeSelector").currentIndex = 1;
            mouseClick(findChild(page, "preserveBoundaryDataSwitch"));
            page = selectOperation(view, 1);
            mouseClick(findChild(page, "partialButton"));
            replaceText(findChild(page, "byteCountField"), "800");
            page = selectOperation(view, 2);
            mouseClick(findChild(page, "partialButton"));
            replaceText(findChild(page, "startAddressField"), "100");
            replaceText(findChild(page, "byteCountField"), "200");
            findChild(page, "outputFile").filePath = testSupport.dataPath("outputs/flash.bin");
            destroyView(view);

            compare(testSupport.storedValue(modulePrefix + "operation"), "Read");
            compare(testSupport.storedValue(modulePrefix + "Program/FPGABitstream/bitstreamPath"),
                    testSupport.dataPath("image.bin"));
            compare(testSupport.storedValue(modulePrefix + "Program/FPGABitstream/offset"), "2000");
            compare(String(testSupport.storedValue(modulePrefix + "Erase/numberOfBytesToErase")), "800");
            compare(String(testSupport.storedValue(modulePrefix + "Read/partialRead")), "true");

            // Another module starts from the defaults.
            testSupport.setContextProperty("currentModuleSerialNumber", "SIM-0002");
            view = createView();
            page = findChild(view, "pageLoader").item;
            compare(findChild(page, "binaryFile").filePath, "");
            compare(findChild(page, "offsetField").text, "0");
            destroyView(view);

            // The first module gets its values back; the view still opens on "Program".
            testSupport.setContextProperty("currentModuleSerialNumber", "SIM-0001");
            view = createView();
            compare(findChild(view, "operationSelector").currentText, "Program");
            page = findChild(view, "pageLoader").item;
            compare(findChild(page, "binaryFile").filePath, testSupport.dataPath("image.bin"));
            compare(findChild(page, "offsetField").text, "2000");
            compare(findChild(page, "configModeSelector").currentIndex, 1);
            verify(findChild(page, "preserveBoundaryDataSwitch").checked);
            verify(findChild(page, "programButton").enabled);
            page = selectOperation(view, 1);
            verify(findChild(page, "partialButton").checked);
            compare(findChild(page, "byteCountField").text, "800");
            page = selectOperation(view, 2);
            verify(findChild(page, "partialButton").checked);
            compare(findChild(page, "startAddressField").text, "100");
            compare(findChild(page, "byteCountField").text, "200");
            verify(findChild(page, "readButton").enabled);
        }
    }
}
