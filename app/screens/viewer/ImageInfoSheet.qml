// The file information sheet: the file name (selectable, selected up to its first "."), the
// pixel and file size, the time and the source, each with its icon; on desktops a "Close".
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Glanceport.App

SheetFrame {
    id: sheet

    required property var viewModel

    objectName: "imageInfoSheet"
    title: kit.tr.fileInfoTitle
    maxWidth: 460

    onOpened: {
        nameField.select(0, sheet.viewModel.selectionEnd)
        nameField.forceActiveFocus()
    }

    ColumnLayout {
        width: parent ? parent.width : 0
        spacing: 0
        LayoutMirroring.enabled: sheet.kit.rightToLeft
        LayoutMirroring.childrenInherit: true

        Item { Layout.preferredHeight: 10 }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 10
            spacing: 16
            Icon {
                kit: sheet.kit
                name: "image"
                color: sheet.kit.theme.colors.onSurfaceVariant
            }
            TextField {
                id: nameField
                objectName: "infoFileName"
                Layout.fillWidth: true
                text: sheet.viewModel.fileName
                readOnly: true
                selectByMouse: true
                Accessible.name: sheet.viewModel.fileName
            }
        }

        Repeater {
            model: [
                { objectName: "infoSize", icon: "dimensions", text: sheet.viewModel.sizeText },
                { objectName: "infoDate", icon: "clock", text: sheet.viewModel.dateText },
                { objectName: "infoSource", icon: sheet.viewModel.sourceIcon,
                  text: sheet.viewModel.sourceName }
            ]
            RowLayout {
                required property var modelData
                Layout.fillWidth: true
                Layout.leftMargin: 10
                Layout.preferredHeight: 48
                spacing: 16
                Icon {
                    kit: sheet.kit
                    name: modelData.icon
                    color: sheet.kit.theme.colors.onSurfaceVariant
                }
                Label {
                    objectName: modelData.objectName
                    Layout.fillWidth: true
                    text: modelData.text
                    elide: Text.ElideRight
                    color: sheet.kit.theme.colors.onSurface
                    font: sheet.kit.theme.type.bodyLarge
                }
            }
        }

        Rectangle {
            visible: sheet.viewModel.desktop
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: sheet.kit.theme.colors.outlineVariant
        }
        Item {
            visible: sheet.viewModel.desktop
            Layout.preferredHeight: 7
        }
        // The kit's filled button: the style's highlighted one loses its fill under the
        // software renderer and shows white text on the sheet.
        DialogFilledButton {
            objectName: "infoClose"
            kit: sheet.kit
            visible: sheet.viewModel.desktop
            Layout.alignment: Qt.AlignHCenter
            text: sheet.kit.tr.close
            onClicked: sheet.navigator.pop()
        }
    }
}
