// A stored device's shown name and permissions. "OK" answers the edited record (through the
// view model), "Cancel" nothing.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Glanceport.App

AppDialog {
    id: dialog

    required property var viewModel

    objectName: "deviceEditDialog"
    padding: 16

    header: RowLayout {
        width: dialog.limitedWidth
        spacing: 4
        Item { Layout.preferredWidth: 20 }
        Label {
            objectName: "editShownName"
            visible: !dialog.viewModel.editing
            Layout.fillWidth: true
            Layout.topMargin: 24
            text: dialog.viewModel.shownName
            maximumLineCount: 2
            elide: Text.ElideRight
            wrapMode: Text.Wrap
            font: dialog.kit.theme.type.headlineSmall
            color: dialog.kit.theme.colors.onSurface
        }
        TextField {
            id: nameField
            objectName: "editNameField"
            visible: dialog.viewModel.editing
            Layout.fillWidth: true
            Layout.topMargin: 24
            text: dialog.viewModel.shownName
            Accessible.name: dialog.kit.tr.editName
            onVisibleChanged: if (visible) { text = dialog.viewModel.shownName; forceActiveFocus() }
            onAccepted: dialog.viewModel.finishEditing(text)
        }
        IconButton {
            objectName: dialog.viewModel.editing ? "editNameDone" : "editNameButton"
            Layout.topMargin: 24
            kit: dialog.kit
            iconName: dialog.viewModel.editing ? "check" : "edit"
            tooltip: dialog.viewModel.editing ? dialog.kit.tr.done : dialog.kit.tr.editName
            onClicked: dialog.viewModel.editing ? dialog.viewModel.finishEditing(nameField.text)
                                                : dialog.viewModel.startEditing()
        }
        Item { Layout.preferredWidth: 12 }
    }

    body: ColumnLayout {
        width: dialog.limitedWidth
        spacing: 4
        Label {
            text: dialog.kit.tr.permissions
            font: dialog.kit.theme.type.titleSmall
            color: dialog.kit.theme.colors.onSurface
        }
        CheckBox {
            objectName: "editAllowCapture"
            Layout.fillWidth: true
            text: dialog.viewModel.captureLabel
            Accessible.name: text
            enabled: dialog.viewModel.captureAvailable
            checked: dialog.viewModel.allowCapture
            onToggled: dialog.viewModel.setAllowCapture(checked)
        }
        Label {
            visible: !dialog.viewModel.captureAvailable
            text: dialog.viewModel.unavailableNote
            font: dialog.kit.theme.type.bodySmall
            color: dialog.kit.theme.colors.onSurfaceVariant
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: dialog.kit.theme.colors.outlineVariant
        }
        KitSwitch {
            objectName: "editHideDevice"
            Layout.fillWidth: true
            text: dialog.kit.tr.hideFromList
            Accessible.name: text
            checked: dialog.viewModel.hideDevice
            onToggled: dialog.viewModel.setHideDevice(checked)
        }
    }

    actions: [
        Button {
            objectName: "editCancel"
            flat: true
            text: dialog.kit.tr.cancel
            Accessible.name: text
            onClicked: dialog.navigator.popWith(false)
        },
        Button {
            id: okButton
            objectName: "editOk"
            text: dialog.kit.tr.ok
            Accessible.name: text
            background: Rectangle {
                implicitWidth: 64
                implicitHeight: 40
                radius: 20
                color: dialog.kit.theme.colors.primary
                opacity: okButton.down ? 0.85 : 1
            }
            contentItem: Label {
                text: okButton.text
                font: okButton.font
                color: dialog.kit.theme.colors.onPrimary
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: {
                dialog.viewModel.accept(nameField.text)
                dialog.navigator.popWith(true)
            }
        }
    ]
}
