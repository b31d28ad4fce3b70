import QtQuick 2.12
import "../styling"
import "../javascript/UtilityFunctions.js" as Utility

Rectangle {
    id: overlay

    property string message: ""
    property alias showProgressBar: spinner.showProgressBar
    property alias progressValue: spinner.value
    property bool showTimer: true
    property int elapsedSeconds: 0
    // Between show() and hide(); unlike visible, at once and not only once the fade has begun.
    property bool shown: false
    // A line under the elapsed time, for what happens once the operation ends.
    property string notice: ""

    function show() {
        elapsedSeconds = 0
        // An operation that ended at 100 % left the spinner hidden, and one stopped half-way its percent bar
        // shown: each one starts afresh, without a bar until it reports a percentage.
        progressValue = spinner.minimum
        showProgressBar = false
        secondsTimer.restart()
        shown = true
        opacity = 1
    }

    function hide() {
        shown = false
        opacity = 0
        secondsTimer.stop()
    }

    objectName: "progressOverlay"
    color: KivColours.progressOverlayBackground
    opacity: 0
    visible: opacity !== 0
    Behavior on opacity {
        NumberAnimation {
            duration: 100
        }
    }

    // Takes every click and hover, so nothing under the overlay can be used while it shows.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        preventStealing: true
        onWheel: wheel.accepted = true
    }

    Text {
        objectName: "overlayMessage"
        anchors.bottom: spinner.top
        anchors.bottomMargin: 30
        anchors.horizontalCenter: parent.horizontalCenter
        horizontalAlignment: Text.AlignHCenter
        color: "white"
        font.pointSize: 12
        text: overlay.message
    }
    ProgressSpinner {
        id: spinner
        width: 220
        height: 220
        anchors.centerIn: parent
    }
    Text {
        id: elapsedTime
        objectName: "overlayElapsedTime"
        visible: overlay.showTimer
        anchors.top: spinner.bottom
        anchors.topMargin: 30
        anchors.horizontalCenter: parent.horizontalCenter
        color: "white"
        font.pointSize: 10
        text: Utility.secondsToTimeString(overlay.elapsedSeconds)
    }
    Text {
        objectName: "overlayNotice"
        visible: overlay.notice !== ""
        anchors.top: elapsedTime.bottom
        anchors.topMargin: 15
        anchors.horizontalCenter: parent.horizontalCenter
        horizontalAlignment: Text.AlignHCenter
        color: "white"
        font.pointSize: 10
        text: overlay.notice
    }
    Timer {
        id: secondsTimer
        interval: 1000
        repeat: true
        running: overlay.visible
        onTriggered: ++overlay.elapsedSeconds
    }
}
