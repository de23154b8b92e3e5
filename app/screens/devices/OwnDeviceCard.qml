// How other devices see this machine, with the button that renames it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Glanceport.App

Pane {
    id: card

    required property var kit
    required property string name
    // What a screen reader says of the name (the label before it and the name, in one text).
    required property string spokenName

    signal editName()

    objectName: "ownDeviceCard"
    padding: 16

    background: Rectangle {
        radius: 16
        color: card.kit.theme.colors.surfaceContainerLow
        border.width: 2
        border.color: card.kit.theme.colors.outlineVariant

        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.topMargin: 4
            anchors.bottomMargin: -4
            radius: parent.radius
            color: card.kit.theme.colors.shadow
            opacity: 0.12
        }
    }

    contentItem: ColumnLayout {
        spacing: 4

        Label {
            Layout.fillWidth: true
            text: card.kit.tr.visibleAs
            wrapMode: Text.Wrap
            font: card.kit.theme.type.bodyMedium
            color: card.kit.theme.colors.onSurfaceVariant
        }
        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "ownDeviceName"
                Layout.fillWidth: true
                // Set, so that it mirrors: a name of its own direction would otherwise keep to
                // the left of a right-to-left card.
                horizontalAlignment: Text.AlignLeft
                text: card.name
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                font: card.kit.theme.type.bodyLarge
                color: card.kit.theme.colors.onSurface
                Accessible.name: card.spokenName
            }
            IconButton {
                objectName: "ownDeviceEditName"
                kit: card.kit
                iconName: "edit"
                iconSize: 18
                tooltip: card.kit.tr.editName
                onClicked: card.editName()
            }
        }
    }
}
