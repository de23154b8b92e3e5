// One cell of the grid: the thumbnail inside a 12 px margin on a surface card, the selected
// highlight behind it, and the selection badge in selection mode. A tap and a long press go to
// the page's view model by item index. On desktops the tile is also a drag source: its file (and
// the rest of the selection) goes out as a copy, and the tile stays at half opacity meanwhile.
//
// The grid reuses its cells: a cell that scrolls out goes to the grid's pool and comes back with
// another item. Every cell in view is live, and the software renderer walks every item of every
// cell each frame: a cell is the tile, the picture and its shade, and what shows only at times
// (the card behind a picture with transparent parts, the highlight, the press and focus
// feedback, the badge, the broken-image icon) is made or drawn while it shows.
import QtQuick
import QtQuick.Controls
import QtQml.Models
import Glanceport.App

AbstractButton {
    id: tile

    required property var kit
    required property var viewModel
    // The item's row in the shown items; -1 for the empty cells after the last item.
    required property int itemIndex
    required property string itemId
    required property string fileName
    required property url image
    required property bool marked
    // The cell's place in the grid, and whether the grid's keyboard position is on it.
    required property int row
    required property int column
    required property bool current
    property int decodeWidth: 500
    // A drag started from this tile is running.
    property bool dragging: false
    // Waiting in the grid's pool: undrawn, and no control for a screen reader.
    property bool _pooled: false

    objectName: "galleryTile_" + fileName
    visible: itemIndex >= 0 && !_pooled
    focusPolicy: Qt.StrongFocus
    // No hover shade: with the pointer over a scrolling grid, hover would go through every cell
    // in every frame.
    hoverEnabled: false
    checkable: false
    checked: marked
    Accessible.role: Accessible.Button
    Accessible.name: fileName
    Accessible.checkable: viewModel.selecting
    Accessible.checked: marked
    Accessible.onPressAction: tile.viewModel.tap(tile.itemIndex)
    onClicked: viewModel.tap(itemIndex)
    onPressAndHold: viewModel.longPress(itemIndex)
    Keys.onMenuPressed: viewModel.longPress(itemIndex)

    TableView.onPooled: {
        _pooled = true
        dragging = false
        picture.clear()
    }
    // Back with an item, perhaps the same one: its picture starts afresh.
    TableView.onReused: {
        _pooled = false
        picture.restart()
    }
    // The arrow keys move the grid's position; the keyboard focus follows it from tile to tile.
    readonly property bool _tile: true
    onCurrentChanged: {
        if (current && Window.activeFocusItem && Window.activeFocusItem._tile === true)
            forceActiveFocus()
    }
    onActiveFocusChanged: {
        if (activeFocus && !current)
            TableView.view.selectionModel.setCurrentIndex(
                TableView.view.model.index(row, column), ItemSelectionModel.NoUpdate)
    }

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
            const data = tile.viewModel.startDrag(tile.itemIndex)
            tile.Drag.mimeData = data
            tile.Drag.active = true
        }
    }

    padding: 12
    background: null

    // A picture decoded already (a cell scrolled back into view) shows at once; one still to
    // decode fades in when it is there.
    readonly property bool _decoded: viewModel.thumbnailDecoded(itemIndex, decodeWidth)

    // The selection marks fade in and out with selection mode, over 350 ms.
    property real _marks: viewModel.selecting ? 1 : 0
    Behavior on _marks { NumberAnimation { duration: 350 } }

    // The thumbnail with its card's shade 4 px down; until the picture is there (or broken) the
    // cell is empty, then the picture fades in, the shade with it. The card and shade are the
    // picture's own children behind it, so they take its fade without a binding a frame. The
    // shade is only the band below the card, square: the software renderer pays for every
    // translucent pixel and rounding it draws each frame. The surface card is drawn only where
    // it shows, under a picture with transparent parts and under the broken-image icon: the
    // renderer spends more on each item it draws than on its pixels, and an opaque picture
    // covers its card whole.
    contentItem: GalleryImage {
        id: picture
        objectName: "thumbnail"
        picture: tile.image
        decodeWidth: tile.decodeWidth
        smooth: tile.viewModel.desktop
        opacity: shown || status === Image.Error ? 1 : 0
        Behavior on opacity {
            enabled: !tile._decoded
            NumberAnimation { duration: tile.viewModel.desktop ? 350 : 500 }
        }

        Rectangle {
            objectName: "tileCard"
            z: -1
            width: parent.width
            height: parent.height
            visible: picture.status === Image.Error
                     || (picture.status === Image.Ready
                         && !tile.viewModel.thumbnailOpaque(tile.itemIndex, tile.decodeWidth))
            color: tile.kit.theme.colors.surface
        }
        Rectangle {
            z: -1
            x: -1
            y: parent.height
            width: parent.width + 2
            height: 5
            color: tile.kit.theme.colors.shadow
            opacity: 0.16
        }
    }

    // Press shade and the focus ring, with the highlight's rounding.
    Instantiator {
        active: tile.pressed || tile.visualFocus
        delegate: Rectangle {
            parent: tile
            z: -1
            x: 2
            y: 2
            width: tile.width - 4
            height: tile.height - 4
            radius: 16
            color: Qt.rgba(tile.kit.theme.colors.onSurface.r, tile.kit.theme.colors.onSurface.g,
                           tile.kit.theme.colors.onSurface.b,
                           tile.pressed ? 0.12 : 0)
            border.width: tile.visualFocus ? 2 : 0
            border.color: tile.kit.theme.colors.primary
        }
    }

    // In selection mode: the selected highlight behind the card (250 ms fade) and the badge.
    Instantiator {
        active: tile._marks > 0
        delegate: Rectangle {
            parent: tile
            z: -2
            x: 2
            y: 2
            width: tile.width - 4
            height: tile.height - 4
            radius: 16
            color: Qt.rgba(tile.kit.theme.colors.primary.r, tile.kit.theme.colors.primary.g,
                           tile.kit.theme.colors.primary.b, 0.18)
            border.width: 1
            border.color: tile.kit.theme.colors.primary
            opacity: tile.viewModel.selecting && tile.marked ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 250 } }
        }
    }
    Instantiator {
        active: tile._marks > 0
        delegate: Rectangle {
            parent: tile
            objectName: "selectionBadge"
            // At the top right, or left when the reading direction mirrors the view.
            x: tile.mirrored ? 16 : tile.width - 16 - width
            y: 16
            width: 28
            height: 28
            radius: 14
            color: tile.kit.theme.colors.surface
            opacity: 0.9 * tile._marks

            Icon {
                anchors.centerIn: parent
                kit: tile.kit
                name: tile.marked ? "badgeSelected" : "badgeUnselected"
                size: 24
                color: tile.marked ? tile.kit.theme.colors.primary
                                     : tile.kit.theme.colors.onSurfaceVariant
            }
        }
    }

    Instantiator {
        active: picture.status === Image.Error
        delegate: Icon {
            parent: tile
            objectName: "brokenImage"
            x: (tile.width - width) / 2
            y: (tile.height - height) / 2
            kit: tile.kit
            name: "brokenImage"
            size: 80
            color: tile.kit.theme.colors.error
        }
    }
}
