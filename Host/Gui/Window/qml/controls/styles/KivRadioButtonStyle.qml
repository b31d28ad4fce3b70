import QtQuick 2.12
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import QtQuick.Controls.Private 1.0
import "../../styling"
import "../../fonts"

RadioButtonStyle {
    spacing: Math.round(TextSingleton.implicitHeight / 4)

    label: Text {
        text: StyleHelpers.stylizeMnemonics(control.text)
        color: control.enabled ? KivColours.labelText : KivColours.labelTextDisabled
        font.family: Fonts.applicationFont.name
        font.pointSize: Fonts.pointSizes.label
    }

    indicator: Rectangle {
        id: outer
        objectName: "radioIndicator"
        implicitWidth: Math.round(TextSingleton.implicitHeight) * 1.2
        implicitHeight: implicitWidth
        radius: width / 2
        color: "white"
        opacity: control.enabled ? 1 : 0.5
        border.width: (control.hovered && control.enabled) ? 1 : 0
        border.color: KivColours.radioButtonActiveIndicator

        Rectangle {
            objectName: "radioDot"
            anchors.centerIn: parent
            width: Math.round(0.5 * outer.implicitWidth) * 1.2
            height: width
            radius: width / 2
            color: control.enabled ? KivColours.radioButtonActiveIndicator
                                   : KivColours.radioButtonActiveIndicatorDisabled
            opacity: control.checked ? (control.enabled ? 1 : 0.8) : 0
            Behavior on opacity {
                NumberAnimation {
                    duration: 80
                }
            }
        }
    }
}
