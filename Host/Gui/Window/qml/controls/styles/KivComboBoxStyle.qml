import QtQuick 2.12
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import QtQuick.Controls.Private 1.0
import "../../styling"
import "../../fonts"

ComboBoxStyle {
    id: comboStyle

    textColor: control.enabled ? KivColours.buttonText : KivColours.buttonTextDisabled
    selectionColor: KivColours.activeHasFocus
    selectedTextColor: "black"
    dropDownButtonWidth: 20
    font.family: Fonts.applicationFont.name

    padding {
        top: 4
        bottom: 4
        left: 6
        right: 6
    }

    background: Item {
        implicitWidth: Math.round(TextSingleton.implicitHeight * 12)
        implicitHeight: Math.max(25, Math.round(TextSingleton.implicitHeight * 1.2))

        Rectangle {
            anchors.fill: parent
            anchors.rightMargin: -1
            anchors.bottomMargin: -1
            color: "white"
            opacity: 0.1
        }
        Rectangle {
            objectName: "comboBoxFace"
            anchors.fill: parent
            border.color: !control.enabled ? KivColours.buttonOutlineDisabled
                                           : (control.activeFocus ? KivColours.buttonOutlineActive
                                                                  : KivColours.buttonOutline)
            gradient: Gradient {
                GradientStop {
                    position: 0
                    color: (!control.enabled || control.pressed) ? KivColours.buttonBackgroundBottom
                                                                 : KivColours.buttonBackgroundTop
                }
                GradientStop {
                    position: (control.enabled && control.pressed) ? 0.1 : 1
                    color: KivColours.buttonBackgroundBottom
                }
            }
            Rectangle {
                anchors.fill: parent
                color: control.activeFocus ? KivColours.buttonOutlineActive : KivColours.buttonOutline
                opacity: (control.hovered || control.activeFocus) ? 0.1 : 0
                Behavior on opacity {
                    NumberAnimation {
                        duration: 100
                    }
                }
            }
        }
        Image {
            source: "../../images/arrow-down-white.svg"
            sourceSize: Qt.size(10, 10)
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
            anchors.rightMargin: 10
            opacity: control.enabled ? 0.6 : 0.3
        }
    }

    property Component __dropDownStyle: MenuStyle {
        font.family: Fonts.applicationFont.name
        __maxPopupHeight: 600
        __menuItemType: "comboboxitem"
        frame: Rectangle {
            color: KivColours.comboBoxDropDownArea
        }
        itemDelegate.background: Rectangle {
            color: styleData.selected ? KivColours.comboBoxDropDownSelectedItem : KivColours.comboBoxDropDownArea
        }
        itemDelegate.label: Text {
            text: styleData.text
            font.family: Fonts.applicationFont.name
            color: styleData.selected ? "white" : "black"
        }
    }
}
