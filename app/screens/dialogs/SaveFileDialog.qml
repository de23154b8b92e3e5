// The save dialog: the suggested name, no file-type filter, the toolkit's own dialog.
import QtQuick
import QtQuick.Dialogs

FileDialog {
    id: dialog

    required property string suggestedName
    required property url folder

    objectName: "saveFileDialog"
    fileMode: FileDialog.SaveFile
    options: FileDialog.DontUseNativeDialog
    currentFolder: folder
    selectedFile: folder + "/" + suggestedName
}
