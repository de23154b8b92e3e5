// The devices tab: this machine's card, then the saved devices to edit, delete and reorder, or
// "No paired devices" when there are none.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Glanceport.App

Item {
    id: tab

    required property var viewModel
    required property var kit
    readonly property var listLayout: viewModel.listLayout(kit.layout.windowWidth, width)

    objectName: "devicesTab"

    Component {
        id: ownCard
        Item {
            width: parent ? parent.width : 0
            implicitHeight: card.implicitHeight + 8
            OwnDeviceCard {
                id: card
                width: parent.width
                kit: tab.kit
                name: tab.viewModel.ownName
                spokenName: tab.viewModel.ownNameSpoken
                onEditName: tab.viewModel.rename()
            }
        }
    }

    ColumnLayout {
        // No saved device yet: the card and the hint below it.
        objectName: "noPairedDevicesView"
        visible: !tab.viewModel.hasDevices
        anchors.fill: parent
        anchors.leftMargin: tab.listLayout.left
        anchors.rightMargin: tab.listLayout.right
        anchors.topMargin: tab.listLayout.verticalSpace
        anchors.bottomMargin: tab.listLayout.verticalSpace

        Loader {
            Layout.fillWidth: true
            sourceComponent: ownCard
        }
        Label {
            objectName: "noPairedDevices"
            Layout.fillWidth: true
            Layout.fillHeight: true
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: tab.kit.tr.noPairedDevices
            color: tab.kit.theme.colors.onSurfaceVariant
        }
    }

    ReorderableItemList {
        objectName: "savedDevicesList"
        visible: tab.viewModel.hasDevices
        anchors.fill: parent
        kit: tab.kit
        items: tab.viewModel.devices
        header: ownCard
        rowHeight: 64
        rowSpacing: tab.listLayout.cards ? 8 : 0
        leftPadding: tab.listLayout.left
        rightPadding: tab.listLayout.right
        topPadding: tab.listLayout.verticalSpace
        bottomPadding: tab.listLayout.verticalSpace
        dragRadius: tab.listLayout.cards ? 16 : 0
        onMoved: (from, to) => tab.viewModel.move(from, to)

        delegate: KitItemDelegate {
            id: rowView

            property var modelData: ({})
            property int index: -1
            property Item row: null

            objectName: "savedDevice" + index
            padding: 0
            leftPadding: 16
            rightPadding: 4
            Accessible.name: modelData.name !== undefined ? modelData.name : ""
            onClicked: tab.viewModel.edit(index)

            background: Rectangle {
                radius: tab.listLayout.cards ? 16 : 0
                color: rowView.down ? tab.kit.theme.colors.surfaceContainerHighest
                                    : tab.kit.theme.colors.surfaceContainerLow
            }

            contentItem: RowLayout {
                spacing: 16
                Icon {
                    kit: tab.kit
                    name: rowView.modelData.icon !== undefined ? rowView.modelData.icon : ""
                    size: 40
                    color: tab.kit.theme.colors.onSurfaceVariant
                }
                Label {
                    objectName: "savedDeviceName"
                    Layout.fillWidth: true
                    // Set, so that it mirrors: a name of its own direction would otherwise
                    // keep to the left of a right-to-left row.
                    horizontalAlignment: Text.AlignLeft
                    text: rowView.Accessible.name
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: tab.kit.theme.type.bodyLarge
                    color: tab.kit.theme.colors.onSurface
                }
                IconButton {
                    objectName: "savedDeviceDelete"
                    kit: tab.kit
                    iconName: "delete"
                    tooltip: tab.kit.tr.deleteAction
                    color: tab.kit.theme.colors.error
                    onClicked: tab.viewModel.remove(rowView.index)
                }
                DragHandle {
                    objectName: "savedDeviceDragHandle"
                    kit: tab.kit
                    row: rowView.row
                }
            }
        }
    }
}
