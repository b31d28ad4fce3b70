import QtQuick 2.15
import QtTest 1.2

// Each module keeps its own remembered values, also when the application publishes the next module while
// the previous module's view is still loaded: it sets the family first, then the serial number.
Item {
    id: window
    width: 600
    height: 500

    TestCase {
        id: testCase
        name: "ModuleSettings"
        when: windowShown

        readonly property string firstModule: "Preferences/Modules/Tolva 1/SIM-0001/"
        readonly property string secondModule: "Preferences/Modules/Brenna 2/SIM-0002/"

        function init() {
            testSupport.clearSettings();
            publish("Tolva 1", "SIM-0001");
        }

        function publish(family, serialNumber) {
            testSupport.setContextProperty("currentModuleFamily", family);
            testSupport.setContextProperty("currentModuleSerialNumber", serialNumber);
        }

        function createView(name) {
            var component = Qt.createComponent("qrc:///views/" + name + ".qml");
            compare(component.status, Component.Ready, component.errorString());
            var view = component.createObject(window, {"width": window.width, "height": window.height});
            verify(view !== null);
            return view;
        }

        function destroyView(view) {
            view.destroy();
            wait(0);
        }

        function replaceText(field, text) {
            mouseClick(field);
            keyClick(Qt.Key_A, Qt.ControlModifier);
            keyClick(Qt.Key_Delete);
            for (var i = 0; i < text.length; ++i)
                keyClick(text.charAt(i));
        }

        function test_aLoadedViewWritesOnlyForItsModule_data() {
            return [
                { tag: "FPGA configuration", view: "DirectConfigurationView" },
                { tag: "boot", view: "BootFromSpiFlash" },
                { tag: "FTDI device mode", view: "Ftdi2232h_Baseboard" },
                { tag: "SPI flash program", view: "SpiFlashConfigView", operation: 0 },
                { tag: "SPI flash erase", view: "SpiFlashConfigView", operation: 1 },
                { tag: "SPI flash read", view: "SpiFlashConfigView", operation: 2 }
            ];
        }

        function test_aLoadedViewWritesOnlyForItsModule(data) {
            var view = createView(data.view);
            if (data.operation !== undefined)
                findChild(view, "operationSelector").currentIndex = data.operation;
            publish("Brenna 2", "SIM-0002");
            destroyView(view);

            var keys = testSupport.storedKeys().filter(function (key) {
                return key.indexOf("Preferences/Modules/") === 0;
            });
            verify(keys.length > 0);
            for (var i = 0; i < keys.length; ++i)
                verify(keys[i].indexOf(firstModule) === 0, keys[i]);
        }

        function test_typedValuesStayWithTheirModule() {
            publish("Brenna 2", "SIM-0002");
            var view = createView("BootFromSpiFlash");
            replaceText(findChild(view, "bootTimeoutField"), "1234");
            destroyView(view);

            publish("Tolva 1", "SIM-0001");
            view = createView("BootFromSpiFlash");
            var field = findChild(view, "bootTimeoutField");
            compare(field.text, "5000");
            replaceText(field, "777");
            // The second module's value is not restored over what was typed for the first.
            publish("Brenna 2", "SIM-0002");
            compare(field.text, "777");
            destroyView(view);

            compare(testSupport.storedValue(firstModule + "SPIFlash/Boot/bootTimeoutMilliseconds"), "777");
            compare(testSupport.storedValue(secondModule + "SPIFlash/Boot/bootTimeoutMilliseconds"), "1234");
            view = createView("BootFromSpiFlash");
            compare(findChild(view, "bootTimeoutField").text, "1234");
            destroyView(view);
        }
    }
}
