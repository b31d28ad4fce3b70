import QtQuick 2.12
import "../styling"

Item {
    id: bar

    property real minimum: 0
    property real maximum: 100
    property real value: 0
    property color color: KivColours.progressBar

    width: 250
    height: 23
    clip: true

    Rectangle {
        objectName: "progressFill"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.margins: 2
        color: bar.color
        width: Math.max(0, bar.width * (bar.value - bar.minimum) / Math.max(1e-9, bar.maximum - bar.minimum) - 4)
        Behavior on width {
            SmoothedAnimation {
                velocity: 1200
            }
        }
    }
    Text {
        anchors.centerIn: parent
        color: "white"
        text: Math.round(bar.value) + "%"
    }
}
