// The look-up of a device by its address: the field, the failure row, "Cancel" and "Submit".
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Glanceport.App

AppDialog {
    id: dialog

    required property var viewModel

    objectName: "lookUpAddressDialog"
    heading: kit.tr.lookUpIpTitle
    onOpened: addressField.forceActiveFocus()

    body: Column {
        width: dialog.limitedWidth
        spacing: 10

        Label {
            objectName: "lookUpPortHint"
            width: parent.width
            text: dialog.viewModel.portHint
            wrapMode: Text.Wrap
            font: dialog.kit.theme.type.bodyMedium
            color: dialog.kit.theme.colors.onSurfaceVariant
        }

        TextField {
            id: addressField
            objectName: "lookUpAddressField"
            width: parent.width
            placeholderText: dialog.kit.tr.ipHint
            enabled: !dialog.viewModel.busy
            selectByMouse: true
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhPreferNumbers
            Accessible.name: dialog.kit.tr.ipHint
            onAccepted: dialog.viewModel.submit(text)
        }

        Row {
            objectName: "lookUpFailure"
            visible: dialog.viewModel.failed
            spacing: 8

            Icon {
                kit: dialog.kit
                name: "error"
                size: 24
                color: dialog.kit.theme.colors.error
            }
            Label {
                objectName: "lookUpFailureText"
                anchors.verticalCenter: parent.verticalCenter
                text: dialog.kit.tr.failedToConnect
                color: dialog.kit.theme.colors.error
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
        }
    }

    actions: [
        Button {
            objectName: "lookUpCancel"
            flat: true
            text: dialog.kit.tr.cancel
            Accessible.name: text
            onClicked: dialog.navigator.pop()
        },
        DialogFilledButton {
            objectName: "lookUpSubmit"
            kit: dialog.kit
            text: dialog.kit.tr.submit
            enabled: !dialog.viewModel.busy
            onClicked: dialog.viewModel.submit(addressField.text)
        }
    ]
}
