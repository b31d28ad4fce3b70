pragma Singleton
import QtQuick 2.12

QtObject {
    // Fade time of the help pop-up, in milliseconds.
    readonly property int helpPopup: 200
}
