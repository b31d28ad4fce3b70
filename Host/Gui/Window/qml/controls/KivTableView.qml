import QtQuick 2.12
import QtQuick.Controls 1.4
import "styles"

TableView {
    frameVisible: false
    headerVisible: true
    sortIndicatorVisible: true
    alternatingRowColors: true
    style: KivTableViewStyle {}
}
