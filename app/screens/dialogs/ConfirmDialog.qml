// A question: "Cancel" answers false, "OK" true.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

AppDialog {
    id: confirm

    // The question is the dialog's own title.
    required property string message

    objectName: "confirmDialog"
    heading: title

    body: Label {
        objectName: "confirmMessage"
        width: confirm.limitedWidth
        text: confirm.message
        wrapMode: Text.Wrap
        font: confirm.kit.theme.type.bodyMedium
        color: confirm.kit.theme.colors.onSurfaceVariant
    }

    actions: [
        Button {
            objectName: "confirmCancel"
            flat: true
            text: confirm.kit.tr.cancel
            Accessible.name: text
            onClicked: confirm.navigator.popWith(false)
        },
        Button {
            objectName: "confirmOk"
            highlighted: true
            text: confirm.kit.tr.ok
            Accessible.name: text
            onClicked: confirm.navigator.popWith(true)
        }
    ]
}
