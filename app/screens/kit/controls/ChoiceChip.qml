// A chip that is chosen or not: no check mark, its label on at most two lines.
import QtQuick
import QtQuick.Controls

AbstractButton {
    id: chip

    required property var kit

    checkable: true
    implicitHeight: Math.max(32, label.implicitHeight + 12)
    implicitWidth: Math.min(label.implicitWidth + 32, 240)
    leftPadding: 16
    rightPadding: 16
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    Accessible.checked: checked

    background: Rectangle {
        radius: 8
        color: chip.checked ? chip.kit.theme.colors.secondaryContainer : "transparent"
        border.width: chip.visualFocus ? 2 : chip.checked ? 0 : 1
        border.color: chip.visualFocus ? chip.kit.theme.colors.primary : chip.kit.theme.colors.outline
        opacity: chip.enabled ? 1 : 0.38
    }
    contentItem: Label {
        id: label
        text: chip.text
        font: chip.kit.theme.type.labelLarge
        color: chip.checked ? chip.kit.theme.colors.onSecondaryContainer : chip.kit.theme.colors.onSurfaceVariant
        opacity: chip.enabled ? 1 : 0.38
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
