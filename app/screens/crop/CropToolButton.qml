// A toolbar button of the crop overlay; an aspect ratio's button shows whether it is chosen.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

Button {
    id: button

    required property var kit

    flat: !highlighted
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Accessible.checked: checked
    Accessible.onPressAction: clicked()
    Material.foreground: checked ? kit.theme.colors.primary : kit.theme.colors.onSurface

    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 40
        radius: 20
        color: button.highlighted ? button.kit.theme.colors.primary
             : button.checked ? button.kit.theme.colors.secondaryContainer : "transparent"
        border.width: button.visualFocus ? 2 : 0
        border.color: button.kit.theme.colors.primary
    }

    contentItem: Label {
        text: button.text
        font.bold: true
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: button.highlighted ? button.kit.theme.colors.onPrimary
             : button.checked ? button.kit.theme.colors.onSecondaryContainer
                              : button.kit.theme.colors.onSurface
    }
}
