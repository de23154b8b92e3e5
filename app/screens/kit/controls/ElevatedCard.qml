// A card on a raised surface, with an optional outline in the primary colour.
import QtQuick
import QtQuick.Controls

Pane {
    id: card

    required property var kit
    property int elevation: 1
    property bool accent: false

    padding: 16

    background: Rectangle {
        radius: 12
        color: card.kit.theme.colors.surfaceContainerHigh
        border.width: card.accent ? 2 : 0
        border.color: card.kit.theme.colors.primary
        opacity: card.enabled ? 1 : 0.38

        Rectangle {
            // A soft shadow under the card, deeper for a higher elevation.
            z: -1
            anchors.fill: parent
            anchors.topMargin: card.elevation
            anchors.bottomMargin: -card.elevation
            radius: parent.radius
            color: card.kit.theme.colors.shadow
            opacity: card.elevation > 0 ? 0.08 : 0
        }
    }
}
