// One cell of the grid: the thumbnail inside a 12 px margin on a surface card, the selected
// highlight behind it, and the selection badge in selection mode. A tap and a long press go to
// the page's view model by row. On desktops the tile is also a drag source: its file (and the
// rest of the selection) goes out as a copy, and the tile stays at half opacity meanwhile.
import QtQuick
import QtQuick.Controls
import Glanceport.App

AbstractButton {
    id: tile

    required property var kit
    required property var viewModel
    required property int index
    required property string itemId
    required property string fileName
    required property url image
    required property bool selected
    property int decodeWidth: 500
    // A drag started from this tile is running.
    property bool dragging: false

    objectName: "galleryTile_" + fileName
    // With reused cells the grid may keep the cell of a removed row (index -1) in its content,
    // undrawn but still a showing button under the old file name for a screen reader: hidden,
    // it is none, until the grid hands it a row again.
    visible: index >= 0
    focusPolicy: Qt.StrongFocus
    checkable: false
    checked: selected
    Accessible.role: Accessible.Button
    Accessible.name: fileName
    Accessible.checkable: viewModel.selecting
    Accessible.checked: selected
    Accessible.onPressAction: tile.viewModel.tap(tile.index)
    onClicked: viewModel.tap(index)
    onPressAndHold: viewModel.longPress(index)
    Keys.onMenuPressed: viewModel.longPress(index)

    opacity: dragging ? 0.5 : 1
    Behavior on opacity { NumberAnimation { duration: 250 } }
    Drag.dragType: Drag.Automatic
    Drag.supportedActions: Qt.CopyAction
    Drag.proposedAction: Qt.CopyAction
    Drag.onDragStarted: tile.dragging = true
    Drag.onDragFinished: tile.dragging = false

    DragHandler {
        id: dragHandler
        objectName: "tileDragHandler"
        enabled: tile.viewModel.desktop
        target: null
        // The data is made when the drag begins, so it carries the selection of that moment.
        onActiveChanged: {
            if (!active)
                return
            const data = tile.viewModel.startDrag(tile.index)
            tile.Drag.mimeData = data
            tile.Drag.active = true
        }
    }

    background: Item {
        // The selected highlight, and the press and focus feedback, with one rounding.
        Rectangle {
            anchors.fill: parent
            anchors.margins: 2
            radius: 16
            color: Qt.rgba(tile.kit.theme.colors.primary.r, tile.kit.theme.colors.primary.g,
                           tile.kit.theme.colors.primary.b, 0.18)
            border.width: 1
            border.color: tile.kit.theme.colors.primary
            opacity: tile.viewModel.selecting && tile.selected ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 250 } }
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: 2
            radius: 16
            color: tile.kit.theme.colors.onSurface
            opacity: tile.pressed ? 0.12 : tile.hovered ? 0.06 : 0
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: 2
            radius: 16
            color: "transparent"
            border.width: 2
            border.color: tile.kit.theme.colors.primary
            visible: tile.visualFocus
        }
    }

    contentItem: Item {
        // The card's soft shadow: 4 px down.
        Rectangle {
            x: card.x - 1
            y: card.y + 4
            width: card.width + 2
            height: card.height + 1
            radius: 3
            color: tile.kit.theme.colors.shadow
            opacity: 0.16
        }
        Rectangle {
            id: card
            anchors.fill: parent
            anchors.margins: 12 - tile.padding
            color: tile.kit.theme.colors.surface
            clip: true

            GalleryImage {
                id: picture
                objectName: "thumbnail"
                anchors.fill: parent
                key: tile.itemId
                source: tile.image
                decodeWidth: tile.decodeWidth
                smooth: tile.viewModel.desktop
                opacity: status === Image.Ready ? 1 : 0
                Behavior on opacity {
                    NumberAnimation { duration: tile.viewModel.desktop ? 350 : 500 }
                }
            }
            // Made only where needed: a cell is built for every row that scrolls past.
            Loader {
                anchors.centerIn: parent
                active: picture.status === Image.Error
                sourceComponent: Icon {
                    objectName: "brokenImage"
                    kit: tile.kit
                    name: "brokenImage"
                    size: 80
                    color: tile.kit.theme.colors.error
                }
            }
        }
        Rectangle {
            objectName: "selectionBadge"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 16 - tile.padding
            width: 28
            height: 28
            radius: 14
            color: tile.kit.theme.colors.surface
            opacity: tile.viewModel.selecting ? 0.9 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 350 } }
            Loader {
                anchors.centerIn: parent
                active: parent.visible
                sourceComponent: Icon {
                    kit: tile.kit
                    name: tile.selected ? "badgeSelected" : "badgeUnselected"
                    size: 24
                    color: tile.selected ? tile.kit.theme.colors.primary
                                         : tile.kit.theme.colors.onSurfaceVariant
                }
            }
        }
    }
}
