// One choice among a few segments; the chosen one shows a check mark.
import QtQuick
import Glanceport.App
import QtQuick.Controls
import QtQuick.Layouts

Control {
    id: segmented

    required property var kit
    // The segments' labels.
    required property var segments
    property int currentIndex: 0

    signal activated(int index)

    implicitHeight: 40
    padding: 0
    background: Rectangle {
        radius: height / 2
        color: "transparent"
        border.width: 1
        border.color: segmented.kit.theme.colors.outline
        opacity: segmented.enabled ? 1 : 0.38
    }

    contentItem: RowLayout {
        spacing: 0

        Repeater {
            model: segmented.segments

            delegate: AbstractButton {
                id: segment
                required property string modelData
                required property int index
                readonly property bool selected: index === segmented.currentIndex

                objectName: "segment" + index
                Layout.fillWidth: true
                Layout.fillHeight: true
                focusPolicy: Qt.StrongFocus
                Accessible.role: Accessible.RadioButton
                Accessible.name: modelData
                Accessible.checked: selected
                onClicked: {
                    segmented.currentIndex = index
                    segmented.activated(index)
                }

                background: Item {
                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: 3
                        radius: height / 2
                        color: segment.selected ? segmented.kit.theme.colors.secondaryContainer : "transparent"
                        border.width: segment.visualFocus ? 2 : 0
                        border.color: segmented.kit.theme.colors.primary
                    }
                    Rectangle {
                        visible: segment.index > 0
                        // Between this segment and the one before it, in either direction.
                        anchors.left: parent.left
                        width: 1
                        height: parent.height
                        color: segmented.kit.theme.colors.outline
                    }
                }
                contentItem: RowLayout {
                    spacing: 8
                    opacity: segment.enabled ? 1 : 0.38
                    Item { Layout.fillWidth: true }
                    Icon {
                        visible: segment.selected
                        kit: segmented.kit
                        name: "check"
                        size: 18
                        color: segmented.kit.theme.colors.onSecondaryContainer
                    }
                    Label {
                        text: segment.modelData
                        font: segmented.kit.theme.type.labelLarge
                        color: segment.selected ? segmented.kit.theme.colors.onSecondaryContainer : segmented.kit.theme.colors.onSurface
                    }
                    Item { Layout.fillWidth: true }
                }
            }
        }
    }
}
