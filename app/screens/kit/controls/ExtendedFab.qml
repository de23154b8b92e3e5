// The extended floating action button: an icon and a label on the primary container.
import QtQuick
import Glanceport.App
import QtQuick.Controls
import QtQuick.Layouts

AbstractButton {
    id: fab

    required property var kit
    required property string iconName

    implicitHeight: 56
    implicitWidth: Math.max(80, contentItem.implicitWidth + 32)
    leftPadding: 16
    rightPadding: 20
    focusPolicy: Qt.StrongFocus
    Accessible.name: text

    background: Rectangle {
        radius: 16
        color: fab.enabled ? fab.kit.theme.colors.primaryContainer : fab.kit.theme.colors.surfaceContainerHighest
        border.width: fab.visualFocus ? 2 : 0
        border.color: fab.kit.theme.colors.primary
        opacity: fab.enabled ? 1 : 0.5
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: fab.kit.theme.colors.onPrimaryContainer
            opacity: fab.pressed ? 0.12 : fab.hovered ? 0.08 : 0
        }
    }
    contentItem: RowLayout {
        spacing: 12
        opacity: fab.enabled ? 1 : 0.38
        Icon {
            kit: fab.kit
            name: fab.iconName
            color: fab.kit.theme.colors.onPrimaryContainer
        }
        Label {
            text: fab.text
            font: fab.kit.theme.type.labelLarge
            color: fab.kit.theme.colors.onPrimaryContainer
        }
    }
}
