pragma Singleton
import QtQuick 2.12

// The one dark look of the window: every panel, view and control takes its colours from here.
QtObject {
    readonly property color viewBackground: "#202020"
    readonly property color activeBlue: "#0B73E4"
    readonly property color panelBackground: "#2E2E2E"
    readonly property color panelHeaderTop: "#4E4E4E"
    readonly property color panelHeaderBottom: "#3E3E3E"
    readonly property color labelText: "#BBBBBB"
    readonly property color labelTextDisabled: "#666666"
    readonly property color textActiveHasFocus: "#3399FF"
    readonly property color textFieldText: "white"
    readonly property color textFieldTextDisabled: "#666666"
    readonly property color textFieldBackground: "#222"
    readonly property color buttonOutline: "#000000"
    readonly property color buttonOutlineActive: activeBlue
    readonly property color buttonOutlineDisabled: "#000000"
    readonly property color buttonBackgroundTop: "#6F6F6F"
    readonly property color buttonBackgroundBottom: "#323232"
    readonly property color buttonText: "#EEEEEE"
    readonly property color buttonTextDisabled: "#000000"
    readonly property color radioButtonActiveIndicator: activeBlue
    readonly property color radioButtonActiveIndicatorDisabled: "#222222"
    readonly property color comboBoxDropDownArea: "#DDDDDD"
    readonly property color comboBoxDropDownSelectedItem: activeBlue
    readonly property color switchBackgroundOff: "#222"
    readonly property color switchBackgroundOn: activeBlue
    readonly property color switchHandle: "#AAAAAA"
    readonly property color switchHandleChecked: "white"
    readonly property color switchHandleHovered: "white"
    readonly property color switchHandleDisabled: "#666666"
    readonly property color tableViewHeaderText: "#ADADAD"
    readonly property color tableViewHeaderSeparator: "#222222"
    readonly property color tableViewItemBackground: "#151515"
    readonly property color tableViewItemBackgroundAlt: "#111111"
    readonly property color tableViewItemBackgroundActive: "#333333"
    readonly property color tableViewItemBackgroundHover: "#222222"
    readonly property color textDefault: "#DFE0E6"
    readonly property color progressSpinner: activeBlue
    readonly property color progressBar: activeBlue
    readonly property color progressOverlayBackground: "#CC000000"
    readonly property color separatorLine: "#44FFFFFF"
    readonly property color notificationOverlayBackground: progressOverlayBackground
    readonly property color notificationOverlayBorder: "#CCFFFFFF"
    readonly property color actionsPanelSectionHeader: viewBackground
    readonly property color activeHasFocus: activeBlue
}
