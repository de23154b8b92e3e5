// "Port": the server port and the discovery methods. The fields and switches change only the
// dialog's model; "OK" and Enter in a field save (once).
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Glanceport.App

AppDialog {
    id: dialog

    required property var viewModel

    objectName: "networkSettingsDialog"
    heading: kit.tr.port
    onOpened: portField.forceActiveFocus()

    body: ColumnLayout {
        width: dialog.limitedWidth
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            TextField {
                id: portField
                objectName: "portField"
                Layout.fillWidth: true
                text: dialog.viewModel.portText
                placeholderText: dialog.kit.tr.portHint
                inputMethodHints: Qt.ImhDigitsOnly
                selectByMouse: true
                Accessible.name: dialog.kit.tr.portHint
                onTextEdited: {
                    const kept = dialog.viewModel.editPort(text)
                    if (kept !== text)
                        text = kept
                }
                onAccepted: dialog.viewModel.submit()
            }
            InfoHintTile {
                objectName: "portHintTile"
                kit: dialog.kit
                note: dialog.kit.tr.portDescription
            }
        }

        Item { implicitHeight: 16 }

        KitSwitch {
            objectName: "multicastSwitch"
            Layout.fillWidth: true
            text: dialog.kit.tr.multicastDiscovery
            checked: dialog.viewModel.multicastOn
            Accessible.name: text
            onToggled: dialog.viewModel.setMulticastOn(checked)
        }
        RowLayout {
            Layout.fillWidth: true
            TextField {
                objectName: "groupField"
                Layout.fillWidth: true
                enabled: dialog.viewModel.multicastOn
                text: dialog.viewModel.groupText
                placeholderText: dialog.kit.tr.multicastHint
                selectByMouse: true
                Accessible.name: dialog.kit.tr.multicastHint
                onTextEdited: dialog.viewModel.setGroupText(text)
                onAccepted: dialog.viewModel.submit()
            }
            InfoHintTile {
                objectName: "groupHintTile"
                kit: dialog.kit
                note: dialog.kit.tr.multicastDescription
            }
        }

        Item { implicitHeight: 16 }

        KitSwitch {
            id: mdnsSwitch
            objectName: "mdnsSwitch"
            Layout.fillWidth: true
            text: dialog.kit.tr.mdnsDiscovery
            checked: dialog.viewModel.mdnsOn
            Accessible.name: text
            Accessible.description: dialog.kit.tr.mdnsDescription
            onToggled: dialog.viewModel.setMdnsOn(checked)
        }
        Label {
            Layout.fillWidth: true
            leftPadding: mdnsSwitch.leftPadding
            text: dialog.kit.tr.mdnsDescription
            wrapMode: Text.Wrap
            font: dialog.kit.theme.type.bodySmall
            color: dialog.kit.theme.colors.onSurfaceVariant
        }

        Item { implicitHeight: 4 }

        KitSwitch {
            objectName: "scanSwitch"
            Layout.fillWidth: true
            text: dialog.kit.tr.networkScan
            checked: dialog.viewModel.scanOn
            Accessible.name: text
            onToggled: dialog.viewModel.setScanOn(checked)
        }
        RowLayout {
            Layout.fillWidth: true
            TextField {
                objectName: "rangeField"
                Layout.fillWidth: true
                enabled: dialog.viewModel.scanOn
                text: dialog.viewModel.rangeText
                placeholderText: dialog.kit.tr.ipRangeHint
                selectByMouse: true
                Accessible.name: dialog.kit.tr.ipRangeHint
                onTextEdited: dialog.viewModel.setRangeText(text)
                onAccepted: dialog.viewModel.submit()
            }
            InfoHintTile {
                objectName: "rangeHintTile"
                kit: dialog.kit
                note: dialog.kit.tr.ipRangeDescription
            }
        }

        Item { implicitHeight: 4 }
    }

    actions: [
        Button {
            objectName: "networkCancel"
            flat: true
            text: dialog.kit.tr.cancel
            Accessible.name: text
            Accessible.onPressAction: clicked()
            onClicked: dialog.navigator.pop()
        },
        DialogFilledButton {
            objectName: "networkOk"
            kit: dialog.kit
            text: dialog.kit.tr.ok
            Accessible.onPressAction: clicked()
            onClicked: dialog.viewModel.submit()
        }
    ]
}
