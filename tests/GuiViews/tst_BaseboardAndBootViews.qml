import QtQuick 2.15
import QtTest 1.2

Item {
    id: window
    width: 600
    height: 300

    SignalSpy { id: spy }

    TestCase {
        id: testCase
        name: "BaseboardAndBootViews"
        when: windowShown

        function init() {
            testSupport.clearSettings();
            testSupport.setContextProperty("currentModuleSerialNumber", "SIM-0001");
        }

        function createView(name, signalName) {
            var component = Qt.createComponent("qrc:///views/" + name + ".qml");
            compare(component.status, Component.Ready, component.errorString());
            var view = createTemporaryObject(component, window, {"width": window.width, "height": window.height});
            verify(view !== null);
            if (signalName !== undefined) {
                spy.target = view;
                spy.signalName = signalName;
                spy.clear();
            }
            return view;
        }

        function replaceText(field, text) {
            mouseClick(field);
            keyClick(Qt.Key_A, Qt.ControlModifier);
            keyClick(Qt.Key_Delete);
            for (var i = 0; i < text.length; ++i)
                keyClick(text.charAt(i));
        }

        function test_bootSendsTheTimeout() {
            var view = createView("BootFromSpiFlash", "bootFromSpiFlash");
            compare(view.objectName, "bootFromSpiFlashView");
            var field = findChild(view, "bootTimeoutField");
            compare(field.text, "5000");
            mouseClick(findChild(view, "bootButton"));
            compare(spy.signalArguments[0][0], 5000);
            replaceText(field, "");
            mouseClick(findChild(view, "bootButton"));
            compare(spy.signalArguments[1][0], 0);
            replaceText(field, "999999");
            compare(field.text, "99999");
            verify(testSupport.saveSettledScreenshot(view, "BootFromSpiFlash"));
            view.destroy();
            wait(0);
            compare(testSupport.storedValue("Preferences/Modules/Tolva 1/SIM-0001/SPIFlash/Boot/bootTimeoutMilliseconds"),
                    "99999");
            view = createView("BootFromSpiFlash", "bootFromSpiFlash");
            compare(findChild(view, "bootTimeoutField").text, "99999");
        }

        function test_informationShowsTheContextProperties() {
            var view = createView("BaseBoardInformation");
            compare(view.objectName, "baseboardInformationView");
            compare(findChild(view, "baseboardTypeField").text, "");
            compare(findChild(view, "systemControllerFirmwareVersionField").text, "");
            view.destroy();
            testSupport.setContextProperty("baseboardType", "Tolva base board 3 (simulated)");
            testSupport.setContextProperty("baseboardHardwareRevision", "3");
            testSupport.setContextProperty("systemControllerFirmwareVersion", "14.02.2024");
            view = createView("BaseBoardInformation");
            compare(findChild(view, "baseboardTypeField").text, "Tolva base board 3 (simulated)");
            compare(findChild(view, "hardwareRevisionField").text, "3");
            compare(findChild(view, "systemControllerFirmwareVersionField").text, "14.02.2024");
            verify(findChild(view, "baseboardTypeField").readOnly);
            verify(testSupport.saveSettledScreenshot(view, "BaseBoardInformation"));
            testSupport.setContextProperty("baseboardType", "");
            testSupport.setContextProperty("baseboardHardwareRevision", "");
            testSupport.setContextProperty("systemControllerFirmwareVersion", "");
        }

        function test_deviceModeIsSentAndRememberedPerModule() {
            var view = createView("Ftdi2232h_Baseboard", "setFtdiDeviceMode");
            compare(view.objectName, "baseboardFtdi2232hConfigurationView");
            mouseClick(findChild(view, "setDeviceModeButton"));
            compare(spy.signalArguments[0][0], "Standard");
            findChild(view, "deviceModeSelector").currentIndex = 1;
            mouseClick(findChild(view, "setDeviceModeButton"));
            compare(spy.signalArguments[1][0], "Xilinx JTAG");
            verify(testSupport.saveSettledScreenshot(view, "Ftdi2232h_Baseboard"));
            view.destroy();
            wait(0);
            compare(String(testSupport.storedValue("Preferences/Modules/Tolva 1/SIM-0001/Baseboard/FTDI2232H/deviceMode")),
                    "1");

            testSupport.setContextProperty("currentModuleSerialNumber", "SIM-0002");
            view = createView("Ftdi2232h_Baseboard");
            compare(findChild(view, "deviceModeSelector").currentIndex, 0);
            view.destroy();
            wait(0);
            testSupport.setContextProperty("currentModuleSerialNumber", "SIM-0001");
            view = createView("Ftdi2232h_Baseboard");
            compare(findChild(view, "deviceModeSelector").currentText, "Xilinx JTAG");
        }
    }
}
