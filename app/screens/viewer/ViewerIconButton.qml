// A white icon button over the image, with a dark shadow under its icon; its tooltip is its
// accessible name.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Glanceport.App

ToolButton {
    id: button

    required property var kit
    required property string iconName
    required property string tooltip
    property bool mirrorIcon: false
    property real iconSize: 40

    padding: 20
    implicitWidth: iconSize + leftPadding + rightPadding
    implicitHeight: iconSize + topPadding + bottomPadding
    focusPolicy: Qt.StrongFocus
    Accessible.name: tooltip
    Accessible.onPressAction: clicked()
    // A press answers the tooltip's question: it stays down until the pointer or the focus
    // comes back, so it does not cover what the press opened (a menu, the crop, a notice). A
    // button that fades out or is disabled takes its tooltip with it.
    property bool tooltipDismissed: false
    onPressed: tooltipDismissed = true
    onHoveredChanged: if (!hovered) tooltipDismissed = false
    // Not on losing the focus: what the press opened takes it, and the tooltip would come back
    // over that.
    onVisualFocusChanged: if (visualFocus) tooltipDismissed = false
    ToolTip.visible: (hovered || visualFocus) && !tooltipDismissed && enabled && visible &&
                     opacity > 0
    ToolTip.text: tooltip
    ToolTip.delay: 500

    background: Rectangle {
        radius: width / 2
        color: "white"
        opacity: button.visualFocus ? 0.24 : (button.down ? 0.16 : 0)
        border.width: button.visualFocus ? 2 : 0
        border.color: "white"
    }

    contentItem: Item {
        implicitWidth: button.iconSize
        implicitHeight: button.iconSize

        Icon {
            x: 1
            y: 1
            kit: button.kit
            name: button.iconName
            size: button.iconSize
            color: "black"
            opacity: 0.54
            mirrored: button.mirrorIcon
        }
        Icon {
            kit: button.kit
            name: button.iconName
            size: button.iconSize
            color: button.enabled ? "white" : "#9E9E9E"
            mirrored: button.mirrorIcon
        }
    }
}
