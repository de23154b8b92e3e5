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
        objectName: "confirmSheetButton"
        width: parent ? parent.width : 0
        highlighted: true
        text: confirm.buttonLabel
        Accessible.name: text
        font.pixelSize: confirm.kit.theme.type.bodyLarge.pixelSize
        Material.accent: confirm.destructive ? confirm.kit.theme.colors.error
                                             : confirm.kit.theme.colors.primary
        Material.foreground: confirm.destructive ? confirm.kit.theme.colors.onError
                                                 : confirm.kit.theme.colors.onPrimary
        onClicked: confirm.navigator.popWith(true)
    }
}
