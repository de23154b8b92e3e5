// The nearby devices without a saved record, each a row that asks it to pair, and the way to a
// device by its address.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Glanceport.App

AppDialog {
    id: dialog

    required property var viewModel
    readonly property var insets: viewModel.insets(parent ? parent.height : 0)

    objectName: "addDeviceDialog"
    width: Math.min(implicitWidth, (parent ? parent.width : implicitWidth) - 2 * insets.horizontal)
    height: Math.min(implicitHeight, (parent ? parent.height : implicitHeight) - 2 * insets.vertical)

    header: Row {
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
        spacing: 4

        Label {
            objectName: "dialogTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: dialog.kit.tr.addDevice
            font: dialog.kit.theme.type.headlineSmall
            color: dialog.kit.theme.colors.onSurface
        }
        ScanButton {
            objectName: "addDeviceScan"
            anchors.verticalCenter: parent.verticalCenter
            kit: dialog.kit
            scanning: dialog.viewModel.scanning
            onClicked: dialog.viewModel.refresh()
        }
    }

    body: Column {
        width: dialog.limitedWidth

        Label {
            objectName: "noUnpairedDevices"
            visible: dialog.viewModel.devices.length === 0
            width: parent.width
            topPadding: 14
            bottomPadding: 14
            horizontalAlignment: Text.AlignHCenter
            text: dialog.kit.tr.noUnpairedDevices
            font: dialog.kit.theme.type.bodySmall
            color: dialog.kit.theme.colors.onSurfaceVariant
        }

        Repeater {
            model: dialog.viewModel.devices
            delegate: KitItemDelegate {
                required property var modelData
                required property int index
                objectName: "unpairedDevice" + index
                width: dialog.limitedWidth
                text: modelData.alias
                Accessible.name: modelData.alias
                icon.source: ""
                contentItem: Row {
                    spacing: 16
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        kit: dialog.kit
                        name: modelData.icon
                        color: dialog.kit.theme.colors.onSurfaceVariant
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.alias
                        elide: Text.ElideRight
                        color: dialog.kit.theme.colors.onSurface
                    }
                }
                onClicked: dialog.viewModel.pairWith(index)
            }
        }

        MenuSeparator {
            width: parent.width
        }

        KitItemDelegate {
            objectName: "lookUpAddressRow"
            width: dialog.limitedWidth
            text: dialog.kit.tr.lookUpIp
            Accessible.name: text
            contentItem: Row {
                spacing: 16
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    kit: dialog.kit
                    name: "search"
                    color: dialog.kit.theme.colors.onSurfaceVariant
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: dialog.kit.tr.lookUpIp
                    color: dialog.kit.theme.colors.onSurface
                }
            }
            onClicked: dialog.viewModel.lookUp()
        }
    }

    actions: [
        Button {
            objectName: "addDeviceCancel"
            flat: true
            text: dialog.kit.tr.cancel
            Accessible.name: text
            onClicked: dialog.navigator.pop()
        }
    ]
}
