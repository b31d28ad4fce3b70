import QtQuick 2.12
import com.velmorant.qmlcomponents.activityindicator 1.0

Item {
    id: container

    property alias source: loader.source
    property alias item: loader.item
    property alias active: loader.active
    property alias asynchronous: loader.asynchronous

    signal contentLoaded

    implicitWidth: 200
    implicitHeight: 200

    Loader {
        id: loader
        anchors.fill: parent
        onLoaded: container.contentLoaded()
    }
    ActivityIndicator {
        anchors.centerIn: parent
        width: 20
        height: 20
        visible: loader.status === Loader.Loading
        foregroundColor: "white"
    }
}
