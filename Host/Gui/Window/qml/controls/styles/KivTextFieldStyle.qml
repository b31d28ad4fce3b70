import QtQuick 2.12
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import "../../styling"
import "../../fonts"

TextFieldStyle {
    textColor: control.enabled ? KivColours.textFieldText : KivColours.textFieldTextDisabled
    placeholderTextColor: "#777777"
    selectedTextColor: "black"
    selectionColor: KivColours.buttonOutlineActive
    font.family: Fonts.applicationFont.name

    background: Item {
        implicitWidth: 200
        implicitHeight: 25
        Rectangle {
            anchors.fill: parent
            anchors.topMargin: 1
            color: "#AA000000"
        }
        Rectangle {
            objectName: "textFieldFace"
            anchors.fill: parent
            anchors.bottomMargin: 1
            color: control.enabled ? KivColours.textFieldBackground : KivColours.panelBackground
            border.color: control.activeFocus ? KivColours.buttonOutlineActive : "#444"
            Behavior on border.color {
                ColorAnimation {
                    duration: 200
                }
            }
        }
    }
}
