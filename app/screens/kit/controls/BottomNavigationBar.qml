// The compact layout's bar of destinations: an icon (filled when selected) and a label each,
// transparent over the page's backdrop; 80 high unless the theme sets a height.
import QtQuick
import Glanceport.App
import QtQuick.Controls
import QtQuick.Layouts

Control {
    id: bar

    required property var kit
    // Each destination: {icon, selectedIcon, label}.
    required property var destinations
    property int currentIndex: 0
    // Off where the owner binds currentIndex to a selection of its own: an activation then only
    // reports the index, and the binding stays.
    property bool selectsOnActivation: true
    property real barHeight: 80

    signal activated(int index)

    implicitHeight: barHeight
    background: null
    Accessible.role: Accessible.PageTabList

    contentItem: RowLayout {
        spacing: 0

        Repeater {
            model: bar.destinations

            delegate: AbstractButton {
                id: destination
                required property var modelData
                required property int index
                readonly property bool selected: index === bar.currentIndex

                objectName: "navigationDestination" + index
                Layout.fillWidth: true
                Layout.fillHeight: true
                focusPolicy: Qt.StrongFocus
                checkable: false
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData.label
                Accessible.selected: selected
                onClicked: {
                    if (bar.selectsOnActivation)
                        bar.currentIndex = index
                    bar.activated(index)
                }

                contentItem: Column {
                    spacing: 4
                    opacity: destination.enabled ? 1 : 0.38

                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 64
                        height: 32
                        radius: 16
                        color: destination.selected ? bar.kit.theme.colors.secondaryContainer : "transparent"
                        border.width: destination.visualFocus ? 2 : 0
                        border.color: bar.kit.theme.colors.primary

                        Icon {
                            anchors.centerIn: parent
                            kit: bar.kit
                            name: destination.selected ? destination.modelData.selectedIcon : destination.modelData.icon
                            color: destination.selected ? bar.kit.theme.colors.onSecondaryContainer : bar.kit.theme.colors.onSurfaceVariant
                        }
                    }

                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: destination.modelData.label
                        font: bar.kit.theme.type.labelMedium
                        color: destination.selected ? bar.kit.theme.colors.onSurface : bar.kit.theme.colors.onSurfaceVariant
                    }
                }
            }
        }
    }
}
