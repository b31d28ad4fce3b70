import QtQuick 2.12
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import "../../styling"

SwitchStyle {
    groove: Rectangle {
        objectName: "switchGroove"
        implicitWidth: 30
        implicitHeight: 15
        radius: height / 2
        border.width: 1
        border.color: !control.enabled ? KivColours.buttonOutlineDisabled
                                       : (control.checked ? KivColours.switchBackgroundOn
                                                          : (control.activeFocus ? KivColours.buttonOutlineActive
                                                                                 : "gray"))
        color: (control.checked && control.enabled) ? KivColours.switchBackgroundOn
                                                    : KivColours.switchBackgroundOff
    }

    handle: Rectangle {
        objectName: "switchHandle"
        implicitWidth: 15
        implicitHeight: 15
        radius: width / 2
        border.width: 0
        color: !control.enabled ? KivColours.switchHandleDisabled
                                : (control.checked ? KivColours.switchHandleChecked
                                                   : (control.hovered ? KivColours.switchHandleHovered
                                                                      : KivColours.switchHandle))
        Behavior on color {
            ColorAnimation {
                duration: 200
            }
        }
    }
}
