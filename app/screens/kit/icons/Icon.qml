// One icon by its meaning ("menu", "settings", ...), in a size and a colour.
import QtQuick

Text {
    required property var kit
    required property string name
    property real size: 24
    // Directional icons (back, forward) turn with the reading direction.
    property bool mirrored: false

    text: kit.glyph(name)
    font.family: kit.iconFamily
    font.pixelSize: size
    width: size
    height: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    transform: Scale {
        origin.x: width / 2
        xScale: mirrored ? -1 : 1
    }
    Accessible.ignored: true
}
