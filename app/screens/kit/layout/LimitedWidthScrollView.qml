// A vertical scroll page whose column is centred, at most 540 px wide, padded 16 on every side
// (the bottom raised by the safe area), at least as tall as the view.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Flickable {
    id: view

    required property var kit
    default property alias children: column.data
    // The gap between the column's items; a page that lays out its own gaps sets 0.
    property alias spacing: column.spacing

    clip: true
    contentWidth: width
    contentHeight: Math.max(height, column.implicitHeight + column.padding * 2 + kit.layout.safeAreaBottom)
    flickableDirection: Flickable.VerticalFlick
    ScrollBar.vertical: ScrollBar {}

    Item {
        width: Math.min(view.width, view.kit.layout.limitedScrollWidth)
        height: view.contentHeight
        anchors.horizontalCenter: parent.horizontalCenter

        Column {
            id: column
            readonly property real padding: view.kit.layout.limitedScrollPadding
            x: padding
            y: padding
            width: parent.width - padding * 2
            spacing: 8
        }
    }
}
