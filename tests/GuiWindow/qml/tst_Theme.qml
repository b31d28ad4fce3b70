import QtQuick 2.12
import QtTest 1.1
import "qrc:///styling"
import "qrc:///fonts"
import "qrc:///fonts/FontAwesome.js" as FontAwesome
import "qrc:///controls"

Item {
    id: root
    width: 400
    height: 300

    KivButton {
        id: disabledButton
        x: 10
        y: 10
        width: 120
        text: "Disabled"
        enabled: false
    }
    KivSwitch {
        id: disabledCheckedSwitch
        x: 10
        y: 50
        checked: true
        enabled: false
    }
    KivSwitch {
        id: checkedSwitch
        x: 60
        y: 50
        checked: true
    }
    KivRadioButton {
        id: checkedRadio
        x: 10
        y: 80
        text: "Checked"
        checked: true
    }
    Text {
        id: helpGlyph
        x: 10
        y: 120
        font.family: Fonts.fontAwesome.name
        font.pixelSize: 40
        color: "white"
        text: FontAwesome.Icon.question_circle
    }
    Text {
        id: missingGlyphReference
        x: 60
        y: 120
        font.pixelSize: 40
        color: "white"
        text: "\uf059"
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

    function sameColour(actual, expected) {
        return Qt.colorEqual(actual, expected)
    }

    TestCase {
        name: "Theme"
        when: windowShown

        function test_colours_data() {
            return [
                { tag: "viewBackground", actual: KivColours.viewBackground, expected: "#202020" },
                { tag: "activeBlue", actual: KivColours.activeBlue, expected: "#0B73E4" },
                { tag: "buttonOutlineActive follows activeBlue", actual: KivColours.buttonOutlineActive, expected: "#0B73E4" },
                { tag: "switchBackgroundOn follows activeBlue", actual: KivColours.switchBackgroundOn, expected: "#0B73E4" },
                { tag: "progressOverlayBackground keeps its alpha", actual: KivColours.progressOverlayBackground, expected: "#CC000000" },
                { tag: "notification background is the overlay's", actual: KivColours.notificationOverlayBackground, expected: "#CC000000" },
                { tag: "separatorLine keeps its alpha", actual: KivColours.separatorLine, expected: "#44FFFFFF" },
                { tag: "actionsPanelSectionHeader follows viewBackground", actual: KivColours.actionsPanelSectionHeader, expected: "#202020" },
                { tag: "buttonTextDisabled", actual: KivColours.buttonTextDisabled, expected: "#000000" },
                { tag: "switchBackgroundOff", actual: KivColours.switchBackgroundOff, expected: "#222222" },
                { tag: "tableViewItemBackground", actual: KivColours.tableViewItemBackground, expected: "#151515" }
            ]
        }

        function test_colours(data) {
            verify(sameColour(data.actual, data.expected), data.actual + " is not " + data.expected)
        }

        function test_colourSingletonIsReadOnly() {
            var threw = false
            try {
                KivColours.activeBlue = "red"
            } catch (e) {
                threw = true
            }
            verify(threw)
            verify(sameColour(KivColours.activeBlue, "#0B73E4"))
        }

        function test_fontsAndSizes() {
            tryCompare(Fonts.applicationFont, "status", FontLoader.Ready)
            tryCompare(Fonts.applicationFontBold, "status", FontLoader.Ready)
            tryCompare(Fonts.fontAwesome, "status", FontLoader.Ready)
            compare(Fonts.applicationFont.name, "Open Sans")
            compare(Fonts.pointSizes.panelHeading, 9)
            compare(Fonts.pointSizes.tableHeading, 8)
            compare(Fonts.pointSizes.sectionHeader, 12)
            compare(Fonts.pointSizes.tabHeading, 10)
            compare(AnimationSpeeds.helpPopup, 200)
        }

        function test_questionCircleGlyph() {
            compare(FontAwesome.Icon.question_circle, "\uf059")
            // Drawn in the icon font the glyph has ink; in a text face the private-use character does not
            // draw the same shape, so the two renderings differ.
            verify(helpGlyph.contentWidth > 20)
            var image = grabImage(root)
            var inked = 0
            for (var y = helpGlyph.y; y < helpGlyph.y + helpGlyph.height; y += 2)
                for (var x = helpGlyph.x; x < helpGlyph.x + helpGlyph.contentWidth; x += 2)
                    if (image.red(x, y) > 128)
                        ++inked
            verify(inked > 20, "the help glyph drew " + inked + " white samples")
        }

        function test_disabledButtonLook() {
            var face = findByName(disabledButton, "buttonFace")
            var label = findByName(disabledButton, "buttonLabel")
            verify(face && label)
            verify(sameColour(face.border.color, "#000000"))
            verify(sameColour(label.color, "#000000"))
            var image = grabImage(disabledButton)
            // A flat face: the same colour at the top and the bottom, away from the label.
            var top = image.pixel(4, 3)
            var bottom = image.pixel(4, disabledButton.height - 3)
            verify(sameColour(top, bottom), top + " vs " + bottom)
            verify(Math.abs(image.red(4, disabledButton.height / 2) - 0x32) <= 6)
            verify(image.red(0, disabledButton.height / 2) < 8, "the border stays black")
        }

        function test_switchLooks_data() {
            return [
                { tag: "checked and disabled", control: disabledCheckedSwitch, fill: "#222222", border: "#000000", handle: "#666666" },
                { tag: "checked", control: checkedSwitch, fill: "#0B73E4", border: "#0B73E4", handle: "white" }
            ]
        }

        function test_switchLooks(data) {
            var groove = findByName(data.control, "switchGroove")
            var handle = findByName(data.control, "switchHandle")
            verify(groove && handle)
            verify(sameColour(groove.color, data.fill), "fill " + groove.color)
            verify(sameColour(groove.border.color, data.border), "border " + groove.border.color)
            tryVerify(function () { return sameColour(handle.color, data.handle) }, 5000, "handle " + handle.color)
        }

        function test_checkedRadioButton() {
            var dot = findByName(checkedRadio, "radioDot")
            verify(dot)
            tryCompare(dot, "opacity", 1)
            checkedRadio.enabled = false
            tryCompare(dot, "opacity", 0.8)
            verify(sameColour(dot.color, "#222222"))
            checkedRadio.checked = false
            tryCompare(dot, "opacity", 0)
        }
    }
}
