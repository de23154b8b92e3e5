// A 48 x 48 button showing one icon, with its name as tooltip and accessible name.
import QtQuick
import Glanceport.App
import QtQuick.Controls
import QtQuick.Controls.Material

ToolButton {
    id: button

    required property var kit
    required property string iconName
    required property string tooltip
    property color color: kit.theme.colors.onSurfaceVariant
    property bool mirrorIcon: false
    property real iconSize: 24

    implicitWidth: 48
    implicitHeight: 48
    padding: 12
    focusPolicy: Qt.StrongFocus
    // A press answers the tooltip's question: it stays down until the pointer or the focus
    // comes back.
    property bool tooltipDismissed: false
    onPressed: tooltipDismissed = true
    onHoveredChanged: if (!hovered) tooltipDismissed = false
    // Not on losing the focus: what the press opened takes it, and the tooltip would come back
    // over that.
    onVisualFocusChanged: if (visualFocus) tooltipDismissed = false

    Accessible.name: tooltip
    Accessible.onPressAction: button.clicked()
    ToolTip.visible: (hovered || visualFocus) && !tooltipDismissed && enabled && visible &&
                     opacity > 0
    ToolTip.text: tooltip
    ToolTip.delay: 500

    contentItem: Icon {
        kit: button.kit
        name: button.iconName
        size: button.iconSize
        color: button.color
        mirrored: button.mirrorIcon
        opacity: button.enabled ? 1 : 0.38
    }
}
