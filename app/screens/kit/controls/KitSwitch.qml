// The style's switch with a thumb that every renderer draws: the style lifts the thumb with a
// shader shadow, which the software renderer (the fallback wherever the GPU path is missing)
// does not draw, so the switch's state would not show at all.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl

Switch {
    id: control

    focusPolicy: Qt.StrongFocus
    Accessible.onPressAction: {
        control.toggle()
        control.toggled()
    }

    indicator: SwitchIndicator {
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding
                                            : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        control: control
        Material.elevation: 0
    }
}
