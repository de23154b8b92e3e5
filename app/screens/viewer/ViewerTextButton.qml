// A text button with an icon on a translucent black ground, for the trashed image's actions.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Glanceport.App

Button {
    id: button

    required property var kit
    required property string iconName

    flat: true
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Accessible.onPressAction: clicked()
    leftPadding: 20
    rightPadding: 20

    background: Rectangle {
        implicitWidth: 150
        implicitHeight: 50
        radius: 25
        color: Qt.rgba(0, 0, 0, 0.54)
        border.width: button.visualFocus ? 2 : 0
        border.color: "white"
    }

    contentItem: Row {
        spacing: 8

        Icon {
            kit: button.kit
            name: button.iconName
            color: "white"
            anchors.verticalCenter: parent.verticalCenter
        }
        Label {
            text: button.text
            color: "white"
            font: button.font
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
