import QtQuick 2.12
import QtQuick.Controls 1.4
import "styles"

TabView {
    style: KivTabViewStyle {}
}
