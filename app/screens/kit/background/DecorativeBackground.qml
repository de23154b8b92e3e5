// A panel's or bar's part of the window's gradient: laid out over canvasSize, shifted by
// offsetX, over the given colour.
import QtQuick
import Glanceport.Kit

Item {
    id: background

    required property var kit
    property size canvasSize: kit.layout.canvasSize
    property real offsetX: 0
    property color color: kit.theme.colors.surface

    opacity: kit.theme.decorativeOpacity

    DecorativeBackgroundPainter {
        objectName: "decorativePainter"
        anchors.fill: parent
        gradient: background.kit.theme.pageGradient
        canvasSize: background.canvasSize
        offsetX: background.offsetX
        color: background.color
        rightToLeft: background.kit.rightToLeft
    }
}
