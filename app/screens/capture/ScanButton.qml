// Runs a scan; while one runs it shows a turning ring instead of its icon and stays enabled.
import QtQuick
import QtQuick.Controls
import Glanceport.App

ToolButton {
    id: button

    required property var kit
    required property bool scanning

    implicitWidth: 48
    implicitHeight: 48
    Accessible.name: kit.tr.refresh
    ToolTip.visible: hovered
    ToolTip.text: kit.tr.refresh

    contentItem: Item {
        implicitWidth: 24
        implicitHeight: 24
        Icon {
            anchors.centerIn: parent
            visible: !button.scanning
            kit: button.kit
            name: "refresh"
            color: button.kit.theme.colors.onSurfaceVariant
        }
        ProgressRing {
            objectName: "scanRing"
            anchors.centerIn: parent
            visible: button.scanning
            kit: button.kit
            size: 24
            strokeWidth: 3
            indeterminate: true
        }
    }
}
