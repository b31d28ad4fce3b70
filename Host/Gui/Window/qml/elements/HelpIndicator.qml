import QtQuick 2.12
import "../styling"
import "../fonts"
import "../fonts/FontAwesome.js" as FontAwesome

Item {
    id: indicator

    property string infoText: ""

    width: 20
    height: glyph.implicitHeight
    z: 999999

    Text {
        id: glyph
        anchors.centerIn: parent
        text: FontAwesome.Icon.question_circle
        font.family: Fonts.fontAwesome.name
        font.pointSize: 1.3 * Fonts.pointSizes.label
        color: indicator.enabled ? KivColours.labelText : KivColours.labelTextDisabled
    }
    HelpPopup {
        id: popup
        x: glyph.x + glyph.width / 2
        y: glyph.y + glyph.height / 2
        text: indicator.infoText
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onEntered: popup.show()
        onExited: popup.hide()
    }
}
