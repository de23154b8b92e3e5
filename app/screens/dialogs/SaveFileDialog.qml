// The save dialog: the name to save under, the folder with its subfolders and files, "Cancel"
// and the save button. The view model makes the path; nothing here joins a folder and a name.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Glanceport.App

AppDialog {
    id: dialog

    required property var viewModel

    objectName: "saveFileDialog"
    heading: kit.tr.saveAs
    onOpened: {
        nameField.forceActiveFocus()
        nameField.select(0, viewModel.baseNameLength)
    }

    body: Column {
        width: dialog.limitedWidth
        spacing: 8

        TextField {
            id: nameField
            objectName: "saveFileName"
            width: parent.width
            text: dialog.viewModel.fileName
            selectByMouse: true
            Accessible.name: text
            onTextEdited: dialog.viewModel.fileName = text
            onAccepted: dialog.viewModel.accept()
            Keys.onEnterPressed: dialog.viewModel.accept()
        }

        RowLayout {
            width: parent.width
            spacing: 4
            IconButton {
                objectName: "saveFileUp"
                kit: dialog.kit
                iconName: "upward"
                tooltip: dialog.viewModel.folder
                enabled: dialog.viewModel.canGoUp
                onClicked: dialog.viewModel.goUp()
            }
            Label {
                objectName: "saveFileFolder"
                Layout.fillWidth: true
                text: dialog.viewModel.folder
                elide: Text.ElideMiddle
                font: dialog.kit.theme.type.bodyMedium
                color: dialog.kit.theme.colors.onSurfaceVariant
            }
        }

        ListView {
            id: entryList
            objectName: "saveFileEntries"
            width: parent.width
            height: 240
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: dialog.viewModel.entries
            activeFocusOnTab: false
            ScrollBar.vertical: ScrollBar {}
            delegate: AbstractButton {
                id: entry
                required property var modelData
                required property int index
                objectName: "saveFileEntry" + index
                width: ListView.view.width
                implicitHeight: 40
                focusPolicy: Qt.StrongFocus
                Accessible.name: modelData.name
                Accessible.onPressAction: clicked()
                onClicked: dialog.viewModel.openEntry(index)
                background: Rectangle {
                    radius: 8
                    color: dialog.kit.theme.colors.onSurface
                    opacity: entry.down ? 0.12 : (entry.hovered || entry.visualFocus ? 0.08 : 0)
                    FocusRing {
                        kit: dialog.kit
                        anchors.margins: 0
                        shown: entry.visualFocus
                        shapeRadius: parent.radius
                    }
                }
                contentItem: RowLayout {
                    spacing: 12
                    Icon {
                        Layout.leftMargin: 8
                        kit: dialog.kit
                        name: entry.modelData.folder ? "folder" : "file"
                        color: entry.modelData.folder ? dialog.kit.theme.colors.primary
                                                      : dialog.kit.theme.colors.onSurfaceVariant
                    }
                    Label {
                        Layout.fillWidth: true
                        text: entry.modelData.name
                        elide: Text.ElideMiddle
                        font: dialog.kit.theme.type.bodyLarge
                        color: dialog.kit.theme.colors.onSurface
                    }
                }
            }
        }
    }

    actions: [
        Button {
            objectName: "saveFileCancel"
            flat: true
            text: dialog.kit.tr.cancel
            Accessible.name: text
            Accessible.onPressAction: clicked()
            onClicked: dialog.viewModel.cancel()
        },
        DialogFilledButton {
            objectName: "saveFileConfirm"
            kit: dialog.kit
            text: dialog.viewModel.saveLabel(dialog.kit.tr.saveAs)
            enabled: dialog.viewModel.canSave
            onClicked: dialog.viewModel.accept()
        }
    ]
}
