// One device of the capture tab: the type's icon, the title (" *" while unpaired), the display
// button, and the model and address below, or the progress bar while a screenshot arrives.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Glanceport.App

AbstractButton {
    id: card

    required property var kit
    required property var entry
    signal nextDisplay()

    readonly property bool hasProgress: entry.progress >= 0
    implicitHeight: body.implicitHeight + 32
    padding: 16
    focusPolicy: Qt.StrongFocus
    Accessible.name: entry.title
    Accessible.role: Accessible.Button
    Accessible.onPressAction: card.clicked()

    background: Item {
        Rectangle {
            // The card stands raised (elevation 8): a soft shadow below it.
            anchors.fill: surface
            anchors.topMargin: 4
            anchors.bottomMargin: -4
            radius: surface.radius
            color: card.kit.theme.colors.shadow
            opacity: 0.18
        }
        Rectangle {
            id: surface
            anchors.fill: parent
            radius: 16
            color: card.entry.paired ? card.kit.theme.colors.surfaceContainerHigh
                                     : card.kit.theme.colors.surfaceContainerLow
            border.width: 1
            border.color: card.kit.theme.colors.primary
            Item {
                // The faint decorative icon, partly outside the corner, cut to the card; far
                // enough inside that it reads as the icon, not as one of its strokes.
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                Icon {
                    kit: card.kit
                    name: card.entry.iconName
                    size: 200
                    x: parent.width - 170
                    y: -50
                    color: card.kit.theme.colors.primary
                    opacity: 0.06
                }
            }
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: card.kit.theme.colors.onSurface
                opacity: card.pressed ? 0.1 : card.hovered ? 0.05 : 0
            }
        }
        FocusRing {
            kit: card.kit
            shown: card.visualFocus
            shapeRadius: surface.radius
        }
    }

    contentItem: RowLayout {
        id: body
        spacing: 10
        Icon {
            kit: card.kit
            name: card.entry.iconName
            size: 40
            color: card.kit.theme.colors.primary
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.minimumHeight: 60
            spacing: 4
            RowLayout {
                Layout.fillWidth: true
                Label {
                    objectName: "cardTitle"
                    Layout.fillWidth: true
                    // Set, so that it mirrors: a name of its own direction would otherwise
                    // keep to the left of a right-to-left card.
                    horizontalAlignment: Text.AlignLeft
                    text: card.entry.title
                    // A name longer than a phone's card is wide takes a second line before it
                    // is cut ("Questo dispositivo" in Italian at 390 px).
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: 28
                    color: card.kit.theme.colors.onSurface
                }
                ToolButton {
                    objectName: "displayButton"
                    visible: card.entry.displayLabel !== ""
                    Accessible.name: card.kit.tr.monitor
                    ToolTip.visible: hovered
                    ToolTip.text: card.kit.tr.monitor
                    onClicked: card.nextDisplay()
                    contentItem: RowLayout {
                        spacing: 4
                        Icon {
                            kit: card.kit
                            name: "desktop"
                            size: 20
                            color: card.kit.theme.colors.onSurfaceVariant
                        }
                        Label {
                            objectName: "displayLabel"
                            text: card.entry.displayLabel
                            font.pixelSize: 16
                            font.weight: Font.Medium
                            color: card.kit.theme.colors.onSurfaceVariant
                        }
                    }
                }
            }
            RowLayout {
                visible: !card.hasProgress
                spacing: 10
                Repeater {
                    model: [card.entry.model, card.entry.address]
                    // A small text on its own 5 px rounded chip.
                    delegate: Rectangle {
                        required property string modelData
                        objectName: "cardChip"
                        implicitWidth: chipText.implicitWidth + 12
                        implicitHeight: chipText.implicitHeight + 4
                        radius: 5
                        color: card.kit.theme.colors.surfaceContainerHighest
                        Label {
                            id: chipText
                            anchors.centerIn: parent
                            text: parent.modelData
                            font: card.kit.theme.type.bodySmall
                            color: card.kit.theme.colors.onSurfaceVariant
                        }
                    }
                }
            }
            Rectangle {
                objectName: "cardProgress"
                visible: card.hasProgress
                Layout.fillWidth: true
                height: 10
                radius: 5
                color: card.kit.theme.colors.surfaceContainerHighest
                Rectangle {
                    width: parent.width * Math.max(0, Math.min(1, card.entry.progress))
                    height: parent.height
                    radius: 5
                    color: card.kit.theme.colors.primary
                }
                Accessible.role: Accessible.ProgressBar
            }
        }
    }
}
