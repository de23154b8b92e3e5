// The filled action of a dialog, in the primary colour.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Glanceport.App

Button {
    id: button

    required property var kit

    Accessible.name: text
    Accessible.onPressAction: button.clicked()
    focusPolicy: Qt.StrongFocus
    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 40
        radius: 20
        color: button.kit.theme.colors.primary
        opacity: !button.enabled ? 0.38 : button.down ? 0.85 : 1
        FocusRing {
            kit: button.kit
            shown: button.visualFocus
            shapeRadius: parent.radius
        }
    }
    contentItem: Label {
        text: button.text
        font: button.font
        color: button.kit.theme.colors.onPrimary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
