// The keyboard focus indicator of a control whose background is the kit's own: a 3 px ring
// just outside the shape it surrounds (its parent), shown while the control has focus from the
// keyboard.
import QtQuick

Rectangle {
    id: ring

    required property var kit
    property bool shown: false
    property real shapeRadius: 0

    objectName: "focusRing"
    visible: shown
    anchors.fill: parent
    anchors.margins: -4
    radius: shapeRadius + 4
    color: "transparent"
    border.width: 3
    border.color: kit.theme.colors.secondary
}
