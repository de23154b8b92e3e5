// A progress ring of a given size and stroke: a share filled for a value, turning while the
// value is unknown.
import QtQuick
import Glanceport.Kit

ProgressRingPainter {
    id: ring

    required property var kit
    property real size: 40

    width: size
    height: size
    strokeWidth: 4
    color: kit.theme.colors.primary
    trackColor: kit.theme.colors.surfaceContainerHighest
    opacity: enabled ? 1 : 0.38
    Accessible.role: Accessible.ProgressBar

    RotationAnimator on rotation {
        running: ring.indeterminate && ring.visible
        from: 0
        to: 360
        duration: 1000
        loops: Animation.Infinite
    }
}
