import QtQuick 2.12
import QtQuick.Controls 1.4
import "../styling"
import "../fonts"

Label {
    width: 200
    color: enabled ? KivColours.labelText : KivColours.labelTextDisabled
    font.family: Fonts.applicationFont.name
    font.pointSize: Fonts.pointSizes.label
}
