pragma Singleton
import QtQuick 2.12

// The faces of the window. The font files are Debian's, placed beside this file in the resources at build
// time; the header's display face is loaded by the main window itself.
QtObject {
    readonly property FontLoader applicationFont: FontLoader {
        source: "OpenSans-Regular.ttf"
    }
    readonly property FontLoader applicationFontBold: FontLoader {
        source: "OpenSans-Bold.ttf"
    }
    readonly property FontLoader fontAwesome: FontLoader {
        source: "fontawesome-webfont.ttf"
    }

    readonly property QtObject pointSizes: QtObject {
        readonly property int panelHeading: 9
        readonly property int label: 9
        readonly property int buttonLabel: 9
        readonly property int tableHeading: 8
        readonly property int tableItem: 9
        readonly property int sectionHeader: 12
        readonly property int fileSizeIndicator: 8
        readonly property int tabHeading: 10
        readonly property int listPanelItem: 9
        readonly property int listPanelSectionHeading: 8
        readonly property int preferencesSectionHeader: 12
        readonly property int helpPopupText: 9
    }
}
