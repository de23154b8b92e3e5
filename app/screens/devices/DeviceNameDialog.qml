// A name: one field prefilled with the current name; "OK" and Enter answer its text.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Glanceport.App

AppDialog {
    id: dialog

    required property string currentName

    objectName: "deviceNameDialog"
    heading: title
    onOpened: nameField.forceActiveFocus()

    body: TextField {
        id: nameField
        objectName: "deviceNameField"
        width: dialog.limitedWidth
        text: dialog.currentName
        selectByMouse: true
        Accessible.name: dialog.title
        onAccepted: dialog.navigator.popWith(text)
    }

    actions: [
        Button {
            objectName: "deviceNameCancel"
            flat: true
            text: dialog.kit.tr.cancel
            Accessible.name: text
            onClicked: dialog.navigator.pop()
        },
        DialogFilledButton {
            objectName: "deviceNameOk"
            kit: dialog.kit
            text: dialog.kit.tr.ok
            onClicked: dialog.navigator.popWith(nameField.text)
        }
    ]
}
