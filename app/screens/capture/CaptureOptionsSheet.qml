// "Quick Options": the cursor and preview switches, each stored at once, and "Close".
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Glanceport.App

SheetFrame {
    id: sheet

    required property var viewModel

    objectName: "captureOptionsSheet"
    title: kit.tr.quickOptions
    maxWidth: 440

    ColumnLayout {
        width: parent ? parent.width : 0
        spacing: 0
        Item { Layout.preferredHeight: 10 }
        KitSwitch {
            objectName: "includeCursorSwitch"
            Layout.fillWidth: true
            text: sheet.kit.tr.includeCursor
            Accessible.name: text
            checked: sheet.viewModel.includeCursor
            onToggled: sheet.viewModel.setIncludeCursor(checked)
        }
        KitSwitch {
            objectName: "previewCapturesSwitch"
            Layout.fillWidth: true
            text: sheet.kit.tr.showCapturePreview
            Accessible.name: text
            checked: sheet.viewModel.previewCaptures
            onToggled: sheet.viewModel.setPreviewCaptures(checked)
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: sheet.kit.theme.colors.outlineVariant
        }
        Item { Layout.preferredHeight: 7 }
        // The kit's filled button: round like every other filled action.
        DialogFilledButton {
            id: close
            objectName: "captureOptionsClose"
            Layout.alignment: Qt.AlignHCenter
            kit: sheet.kit
            text: sheet.kit.tr.close
            onClicked: sheet.navigator.pop()
        }
    }
}
