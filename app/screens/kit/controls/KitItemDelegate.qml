// The style's list row with a state layer that every renderer draws: the style shows hover and
// press as a ripple, which the software renderer (the fallback wherever the GPU path is
// missing) draws unclipped, as a disc at the window's corner that could stay there after the
// row was left. The row tints itself instead, in its text colour at 8 % hovered and 12 %
// pressed.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ItemDelegate {
    id: control

    background: Rectangle {
        objectName: "rowStateLayer"
        implicitHeight: control.Material.delegateHeight
        radius: 8
        readonly property color ink: control.Material.foreground
        color: Qt.rgba(ink.r, ink.g, ink.b,
                       !control.enabled ? 0 : control.down ? 0.12 : control.hovered ? 0.08 : 0)
    }
}
