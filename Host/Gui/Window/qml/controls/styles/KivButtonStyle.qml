import QtQuick 2.12
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import QtQuick.Controls.Private 1.0
import "../../styling"
import "../../fonts"

ButtonStyle {
    id: buttonStyle

    readonly property bool hasMenu: control.menu !== null
    readonly property bool down: control.pressed || (control.checkable && control.checked)

    padding {
        top: 4
        left: 4
        right: hasMenu ? 12 : 4
        bottom: 4
    }

    background: Item {
        implicitWidth: Math.round(TextSingleton.implicitHeight * 8)
        implicitHeight: Math.max(25, Math.round(TextSingleton.implicitHeight * 1.2))

        // Outer edge: a faint white line one pixel beyond the right and bottom of the face.
        Rectangle {
            anchors.fill: parent
            anchors.rightMargin: -1
            anchors.bottomMargin: -1
            color: "white"
            opacity: 0.1
        }

        Rectangle {
            id: face
            objectName: "buttonFace"
            anchors.fill: parent
            border.color: !control.enabled ? KivColours.buttonOutlineDisabled
                                           : (control.activeFocus ? KivColours.buttonOutlineActive
                                                                  : KivColours.buttonOutline)
            gradient: Gradient {
                GradientStop {
                    position: 0
                    color: !control.enabled ? KivColours.buttonBackgroundBottom
                                            : (buttonStyle.down ? KivColours.buttonBackgroundBottom
                                                                : KivColours.buttonBackgroundTop)
                }
                GradientStop {
                    position: (control.enabled && buttonStyle.down) ? 0.1 : 1
                    color: KivColours.buttonBackgroundBottom
                }
            }

            Rectangle {
                objectName: "buttonHoverOverlay"
                anchors.fill: parent
                color: control.activeFocus ? KivColours.buttonOutlineActive : KivColours.buttonOutline
                opacity: (control.hovered || control.activeFocus) ? 0.1 : 0
                Behavior on opacity {
                    NumberAnimation {
                        duration: 100
                    }
                }
            }

            // Top highlight over the first pixel row inside the border.
            Item {
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                Rectangle {
                    width: parent.width
                    height: 1
                    opacity: !control.enabled ? 0.1 : (buttonStyle.down ? 0 : 0.5)
                    gradient: Gradient {
                        GradientStop {
                            position: 0
                            color: "white"
                        }
                        GradientStop {
                            position: 1
                            color: "transparent"
                        }
                    }
                }
                // Side highlight: the same gradient turned over the first pixel column.
                Rectangle {
                    width: 1
                    height: parent.height
                    opacity: !control.enabled ? 0.1 : (buttonStyle.down ? 0 : 0.2)
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop {
                            position: 0
                            color: "white"
                        }
                        GradientStop {
                            position: 1
                            color: "transparent"
                        }
                    }
                }
            }
        }

        Image {
            visible: buttonStyle.hasMenu
            source: "../../images/arrow-down-white.svg"
            sourceSize: Qt.size(10, 10)
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
            anchors.rightMargin: buttonStyle.padding.right - width
            opacity: control.enabled ? 0.6 : 0.5
        }
    }

    label: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 2
            Image {
                source: control.iconSource
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "buttonLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: StyleHelpers.stylizeMnemonics(control.text)
                color: control.enabled ? KivColours.buttonText : KivColours.buttonTextDisabled
                font.family: Fonts.applicationFont.name
                font.pointSize: Fonts.pointSizes.buttonLabel
                opacity: control.pressed ? 0.7 : 1
            }
        }
    }
}
