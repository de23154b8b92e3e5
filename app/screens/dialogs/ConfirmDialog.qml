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
            id: okButton
            objectName: "confirmOk"
            text: confirm.kit.tr.ok
            Accessible.name: text
            background: Rectangle {
                implicitWidth: 64
                implicitHeight: 40
                radius: 20
                color: confirm.kit.theme.colors.primary
                opacity: okButton.down ? 0.85 : 1
            }
            contentItem: Label {
                text: okButton.text
                font: okButton.font
                color: confirm.kit.theme.colors.onPrimary
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: confirm.navigator.popWith(true)
        }
    ]
}
