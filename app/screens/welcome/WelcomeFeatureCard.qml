// One welcome card: a raised, rounded card with the page's icon, title and description. Its
// margins and paddings are the ones the carousel's height rule adds up.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Glanceport.App

Item {
    id: card

    required property var kit
    // {icon, title, description}
    required property var feature
    // The page's WelcomeMetrics: the fonts and line height.
    required property var metrics

    ElevatedCard {
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        anchors.topMargin: 12
        anchors.bottomMargin: 36
        kit: card.kit
        leftPadding: 24
        topPadding: 24
        rightPadding: 24
        bottomPadding: 20

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            Rectangle {
                implicitWidth: 56
                implicitHeight: 56
                radius: 16
                color: card.kit.theme.colors.primaryContainer
                Icon {
                    anchors.centerIn: parent
                    kit: card.kit
                    name: card.feature.icon
                    size: 28
                    color: card.kit.theme.colors.onPrimaryContainer
                }
            }
            Item {
                Layout.fillHeight: true
            }
            Label {
                objectName: "cardTitle"
                Layout.fillWidth: true
                text: card.feature.title
                font: card.metrics.titleFont
                color: card.kit.theme.colors.onSurface
                wrapMode: Text.Wrap
            }
            Item {
                implicitHeight: 12
            }
            Label {
                objectName: "cardDescription"
                Layout.fillWidth: true
                text: card.feature.description
                font: card.metrics.bodyFont
                lineHeightMode: Text.FixedHeight
                lineHeight: card.metrics.bodyLineHeight
                color: card.kit.theme.colors.onSurfaceVariant
                wrapMode: Text.Wrap
            }
        }
    }
}
