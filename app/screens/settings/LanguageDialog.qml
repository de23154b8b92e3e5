// "Language": "System" and every language by its own name; a choice applies and closes. On
// desktops the title row holds "Edit translation", which saves the stored language's source.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Glanceport.App

AppDialog {
    id: dialog

    required property var viewModel

    objectName: "languageDialog"
    heading: kit.tr.language

    header: RowLayout {
        spacing: 4
        width: dialog.limitedWidth
        Label {
            objectName: "dialogTitle"
            text: dialog.heading
            // A margin, not a padding: the row mirrors margins with the layout.
            Layout.leftMargin: 24
            topPadding: 24
            Layout.fillWidth: !exportButton.visible
            font: dialog.kit.theme.type.headlineSmall
            color: dialog.kit.theme.colors.onSurface
        }
        IconButton {
            id: exportButton
            objectName: "editTranslation"
            Layout.topMargin: 20
            visible: dialog.viewModel.canExport
            kit: dialog.kit
            iconName: "edit"
            tooltip: dialog.kit.tr.editTranslation
            Accessible.onPressAction: clicked()
            onClicked: dialog.viewModel.exportTranslation()
        }
        Item { Layout.fillWidth: exportButton.visible }
    }

    body: Column {
        width: dialog.limitedWidth
        Repeater {
            model: dialog.viewModel.options
            delegate: RadioButton {
                id: option
                required property var modelData
                required property int index
                objectName: "languageOption" + index
                width: dialog.limitedWidth
                text: modelData.label
                checked: modelData.selected
                Accessible.name: text
                Accessible.onPressAction: clicked()
                onClicked: dialog.viewModel.choose(index)
                // The name stands beside its button in the app's reading direction, whatever
                // its own writing direction (an Arabic name in English, a Latin one in Arabic).
                contentItem: Text {
                    objectName: "languageOptionLabel"
                    leftPadding: option.indicator && !option.mirrored
                                 ? option.indicator.width + option.spacing : 0
                    rightPadding: option.indicator && option.mirrored
                                  ? option.indicator.width + option.spacing : 0
                    text: option.text
                    font: option.font
                    color: option.enabled ? option.Material.foreground : option.Material.hintTextColor
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
    }

    actions: [
        Button {
            objectName: "languageCancel"
            flat: true
            text: dialog.kit.tr.cancel
            Accessible.name: text
            Accessible.onPressAction: clicked()
            onClicked: dialog.navigator.pop()
        }
    ]
}
