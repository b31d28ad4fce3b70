import QtQuick 2.12
import QtTest 1.1
import "qrc:///elements"

Item {
    width: 300
    height: 400

    ListModel {
        id: actions
    }

    ListPanel {
        id: panel
        anchors.fill: parent
        viewTitle: "Actions"
        listModel: actions
    }

    SignalSpy {
        id: selectionSpy
        target: panel
        signalName: "selectionChanged"
    }

    function findByName(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        var kids = item.children
        for (var i = 0; i < kids.length; ++i) {
            var found = findByName(kids[i], name)
            if (found)
                return found
        }
        if (item.contentItem && item.contentItem !== item) {
            found = findByName(item.contentItem, name)
            if (found)
                return found
        }
        return null
    }

    TestCase {
        name: "ListPanel"
        when: windowShown

        function init() {
            actions.clear()
            selectionSpy.clear()
        }

        // Delegates are made when the list lays itself out, not at once.
        function row(index) {
            var name = "listPanelItem" + index
            tryVerify(function () { return findByName(panel, name) !== null })
            return findByName(panel, name)
        }

        function fill() {
            actions.append({ itemName: "FPGA Configuration", section: "MODULE" })
            actions.append({ itemName: "SPI Flash Configuration", section: "MODULE" })
            actions.append({ itemName: "View Baseboard Information", section: "BASEBOARD" })
        }

        function test_headerShowsTitleUpperCased() {
            var title = findByName(panel, "panelHeaderTitle")
            verify(title)
            compare(title.font.capitalization, Font.AllUppercase)
            compare(title.text, "Actions")
        }

        function test_emptyListEmitsNothing() {
            compare(panel.count, 0)
            compare(selectionSpy.count, 0)
        }

        function test_filledListStartsAtFirstRowAndClicksSelect() {
            fill()
            tryCompare(panel, "count", 3)
            tryCompare(panel, "currentIndex", 0)
            var third = row(2)
            verify(third)
            selectionSpy.clear()
            mouseClick(third)
            compare(panel.currentIndex, 2)
            compare(selectionSpy.count, 1)
            compare(selectionSpy.signalArguments[0][0], 2)
            // Only the current item carries the bar and the arrow.
            verify(findByName(third, "currentBar").visible)
            verify(findByName(third, "currentArrow").visible)
            verify(!findByName(row(0), "currentBar").visible)
            compare(findByName(third, "itemText").color, "#ffffff")
        }

        function test_refilledListGoesBackToTheFirstRow() {
            fill()
            mouseClick(row(1))
            compare(panel.currentIndex, 1)
            actions.clear()
            selectionSpy.clear()
            fill()
            tryCompare(panel, "currentIndex", 0)
            verify(selectionSpy.count >= 1)
            compare(selectionSpy.signalArguments[selectionSpy.count - 1][0], 0)
        }

        function test_modelEmptiedAndRefilledAtOnceStartsAtTheFirstRow() {
            fill()
            mouseClick(row(2))
            compare(panel.currentIndex, 2)
            selectionSpy.clear()
            actions.clear()
            fill()
            tryCompare(panel, "count", 3)
            tryCompare(panel, "currentIndex", 0)
            verify(row(0).isCurrent)
        }

        function test_arrowHiddenWhenNotWanted() {
            fill()
            panel.showArrow = false
            compare(findByName(row(0), "currentArrow").opacity, 0)
            panel.showArrow = true
            compare(findByName(row(0), "currentArrow").opacity, 0.6)
        }
    }
}
