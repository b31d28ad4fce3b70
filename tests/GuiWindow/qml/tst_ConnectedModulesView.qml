import QtQuick 2.12
import QtTest 1.1
import "qrc:///views"

Item {
    width: 500
    height: 450

    ListModel {
        id: modules
    }

    ConnectedModulesView {
        id: view
        anchors.fill: parent
        model: modules
    }

    SignalSpy {
        id: enumerateSpy
        target: view
        signalName: "enumerateModules"
    }
    SignalSpy {
        id: selectionSpy
        target: view
        signalName: "selectedModuleChanged"
    }

    function findByName(item, name) {
        if (item.objectName === name)
            return item
        for (var i = 0; i < item.children.length; ++i) {
            var found = findByName(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    TestCase {
        name: "ConnectedModulesView"
        when: windowShown

        function init() {
            modules.clear()
            enumerateSpy.clear()
            selectionSpy.clear()
            view.enumerationComplete()
        }

        function test_summaryText_data() {
            return [
                { tag: "none", rows: 0, text: "0 modules detected." },
                { tag: "one", rows: 1, text: "1 module detected." },
                { tag: "three", rows: 3, text: "3 modules detected." }
            ]
        }
        function test_summaryText(data) {
            for (var i = 0; i < data.rows; ++i)
                modules.append({ moduleName: "Tolva TE0" + i, moduleSerialNumber: "1000" + i })
            tryCompare(findByName(view, "moduleCountLabel"), "text", data.text)
            compare(view.connectedModuleCount, data.rows)
        }

        function test_oneEnumerationPerClickUntilComplete() {
            var button = findByName(view, "enumerateButton")
            mouseClick(button)
            mouseClick(button)
            compare(enumerateSpy.count, 1)
            compare(button.enabled, false)
            view.enumerationComplete()
            compare(button.enabled, true)
            mouseClick(button)
            compare(enumerateSpy.count, 2)
        }

        function test_filledTableSelectsTheFirstRow() {
            modules.append({ moduleName: "Brenna WM1", moduleSerialNumber: "2001" })
            modules.append({ moduleName: "Tolva TE1", moduleSerialNumber: "2002" })
            tryVerify(function () { return selectionSpy.count > 0 })
            compare(selectionSpy.signalArguments[selectionSpy.count - 1][0], 0)
            var table = findByName(view, "connectedModuleList")
            compare(table.currentRow, 0)
            selectionSpy.clear()
            table.currentRow = 1
            compare(selectionSpy.count, 1)
            compare(selectionSpy.signalArguments[0][0], 1)
        }
    }
}
