// A sheet with one full-width button that answers true; in the error colours when destructive.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

SheetFrame {
    id: confirm

    required property string message
    required property string buttonLabel
    required property bool destructive

    objectName: "confirmSheet"
    subtitle: message
    maxWidth: 440
    emphasised: destructive
    framePadding: kit.layout.confirmSheetPadding()

    Button {
        id: button
        objectName: "confirmSheetButton"
        width: parent ? parent.width : 0
        text: confirm.buttonLabel
        Accessible.name: text
        font.pixelSize: confirm.kit.theme.type.bodyLarge.pixelSize
        background: Rectangle {
            implicitHeight: 48
            radius: 24
            color: confirm.destructive ? confirm.kit.theme.colors.error
                                       : confirm.kit.theme.colors.primary
            opacity: button.down ? 0.85 : 1
        }
        contentItem: Label {
            text: button.text
            font: button.font
            color: confirm.destructive ? confirm.kit.theme.colors.onError
                                       : confirm.kit.theme.colors.onPrimary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        onClicked: confirm.navigator.popWith(true)
    }
}
