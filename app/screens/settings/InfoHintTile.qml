// An information icon whose tooltip shows a note: at most 300 wide, 30 below the icon. It can
// be reached with Tab, where it shows its note as it does under the pointer.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Glanceport.App

ToolButton {
    id: tile

    required property var kit
    required property string note

    implicitWidth: 40
    implicitHeight: 40
    padding: 8
    focusPolicy: Qt.StrongFocus
    Accessible.name: note
    Accessible.onPressAction: tile.clicked()
    // A click (or a screen reader's press) keeps the note up until the next one.
    property bool pinned: false
    onClicked: pinned = !pinned

    contentItem: Icon {
        kit: tile.kit
        name: "info"
        size: 24
        color: tile.kit.theme.colors.onSurfaceVariant
    }

    ToolTip {
        id: hint
        objectName: "infoHint"
        visible: tile.hovered || tile.visualFocus || tile.pinned
        delay: tile.hovered ? 500 : 0
        y: 30
        x: Math.min(0, tile.width - width)
        padding: 10
        contentItem: Label {
            text: tile.note
            width: Math.min(implicitWidth, 300)
            wrapMode: Text.Wrap
            color: tile.kit.theme.colors.onInverseSurface
        }
        background: Rectangle {
            radius: 4
            color: tile.kit.theme.colors.inverseSurface
        }
    }
}
