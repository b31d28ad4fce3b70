import QtQuick 2.12
import com.velmorant.qmlcomponents.activityindicator 1.0
import "../styling"

Item {
    id: spinner

    property color color: KivColours.progressSpinner
    property alias minimum: progressBar.minimum
    property alias maximum: progressBar.maximum
    property alias value: progressBar.value
    property alias progressBarWidth: progressBar.width
    property alias progressBarHeight: progressBar.height
    property bool showProgressBar: false

    ActivityIndicator {
        id: indicator
        objectName: "progressSpinnerIndicator"
        anchors.fill: parent
        foregroundColor: spinner.color
        backgroundColor: "transparent"
        opacity: spinner.value === spinner.maximum ? 0 : 1
        Behavior on opacity {
            NumberAnimation {
                duration: 200
            }
        }
    }
    SimpleProgressBar {
        id: progressBar
        objectName: "overlayProgressBar"
        anchors.centerIn: parent
        height: 20
        width: Math.max(0, 2 * indicator.actualInnerRadius - 20)
        color: spinner.color
        visible: spinner.showProgressBar && opacity > 0
        opacity: (value === minimum || value === maximum) ? 0 : 1
        Behavior on opacity {
            NumberAnimation {
                duration: 200
            }
        }
    }
}
