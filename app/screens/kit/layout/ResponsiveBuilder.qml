// Shows the compact or the wide form of a view by the window's width: switching at 700 px as
// the window is resized.
import QtQuick

Loader {
    required property var kit
    property Component compact
    property Component wide

    sourceComponent: kit.layout.compact ? compact : wide
}
