// The gallery tab: the source chips with "Select", the trash's note, the grid of thumbnails (or
// the empty state) and the selection bar over its bottom. Every decision is the view model's.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQml.Models
import Glanceport.App

Item {
    id: page

    required property var kit
    required property var viewModel
    property int galleryZoom: 0
    readonly property var grid: viewModel.grid(width, kit.layout.windowWidth, galleryZoom,
                                               viewModel.selecting)

    objectName: "galleryPage"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            Layout.topMargin: 8
            spacing: 0

            Flickable {
                id: chipRow
                objectName: "galleryChipRow"
                Layout.fillWidth: true
                Layout.preferredHeight: chips.implicitHeight
                contentWidth: chips.implicitWidth
                contentHeight: chips.implicitHeight
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true

                // The wheel over the chips moves the chips, not the page.
                WheelHandler {
                    objectName: "galleryChipWheel"
                    enabled: chipRow.contentWidth > chipRow.width
                    acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
                    onWheel: event => chipRow.contentX = page.viewModel.wheelOffset(
                                 chipRow.contentX, event.angleDelta.x, event.angleDelta.y,
                                 chipRow.contentWidth - chipRow.width)
                }

                Row {
                    id: chips
                    spacing: 6

                    Repeater {
                        model: page.viewModel.chips
                        delegate: GalleryFilterChip {
                            required property var modelData
                            objectName: "galleryChip_" + modelData.index
                            kit: page.kit
                            label: modelData.label
                            iconName: modelData.icon
                            selected: modelData.selected
                            onClicked: page.viewModel.selectFilter(modelData.index)
                        }
                    }
                    Rectangle {
                        width: 1
                        height: 24
                        anchors.verticalCenter: parent.verticalCenter
                        color: page.kit.theme.colors.outlineVariant
                    }
                    GalleryFilterChip {
                        objectName: "galleryTrashChip"
                        kit: page.kit
                        label: page.kit.tr.trash
                        iconName: "delete"
                        selected: page.viewModel.inTrash
                        onClicked: page.viewModel.selectTrash()
                    }
                }
            }
            Button {
                objectName: "gallerySelectButton"
                flat: true
                text: page.kit.tr.select
                enabled: page.viewModel.selectShown
                opacity: page.viewModel.selectShown ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 350 } }
                focusPolicy: Qt.StrongFocus
                Accessible.name: text
                Accessible.onPressAction: page.viewModel.startSelection()
                onClicked: page.viewModel.startSelection()
            }
        }

        ColumnLayout {
            objectName: "galleryTrashHeader"
            visible: page.viewModel.inTrash
            Layout.fillWidth: true
            Layout.topMargin: 8
            Layout.leftMargin: page.viewModel.trashHeaderMargin(page.width,
                                                                page.kit.layout.windowWidth)
            Layout.rightMargin: Layout.leftMargin
            spacing: 8

            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: page.kit.tr.trashHint
                font: page.kit.theme.type.bodyMedium
                color: page.kit.theme.colors.onSurfaceVariant
            }
            Button {
                objectName: "galleryEmptyNow"
                visible: page.viewModel.emptyNowShown
                Layout.alignment: Qt.AlignHCenter
                text: page.kit.tr.emptyNow
                background: Rectangle {
                    implicitHeight: 40
                    radius: 20
                    color: page.kit.theme.colors.primary
                    border.width: parent.visualFocus ? 2 : 0
                    border.color: page.kit.theme.colors.onSurface
                }
                contentItem: Label {
                    leftPadding: 12
                    rightPadding: 12
                    text: parent.text
                    font: page.kit.theme.type.labelLarge
                    color: page.kit.theme.colors.onPrimary
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                focusPolicy: Qt.StrongFocus
                Accessible.name: text
                Accessible.onPressAction: page.viewModel.emptyTrash()
                onClicked: page.viewModel.emptyTrash()
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: page.kit.theme.colors.outlineVariant
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                objectName: "galleryEmpty"
                visible: page.viewModel.shownCount === 0
                anchors.centerIn: parent
                spacing: 8
                Icon {
                    visible: page.viewModel.emptyIconShown
                    Layout.alignment: Qt.AlignHCenter
                    kit: page.kit
                    name: "image"
                    size: 128
                    color: page.kit.theme.colors.outlineVariant
                }
                Label {
                    objectName: "galleryEmptyText"
                    Layout.alignment: Qt.AlignHCenter
                    text: page.viewModel.emptyText
                    font: page.kit.theme.type.bodyLarge
                    color: page.kit.theme.colors.onSurfaceVariant
                }
            }

            // A table of the shown items, `columns` wide: it reuses the cells that scroll out
            // for the rows that scroll in (a grid view makes each anew).
            TableView {
                id: gridView
                objectName: "galleryGrid"
                readonly property real cellSize: Math.floor(width / page.grid.columns)
                readonly property int decodeWidth:
                    page.viewModel.thumbnailWidth(Screen.devicePixelRatio)

                visible: page.viewModel.shownCount > 0
                anchors.fill: parent
                anchors.leftMargin: page.grid.sidePadding
                anchors.rightMargin: page.grid.sidePadding
                topMargin: page.grid.topPadding
                bottomMargin: page.grid.bottomPadding
                clip: true
                flickableDirection: Flickable.VerticalFlick
                columnWidthProvider: () => cellSize
                rowHeightProvider: () => cellSize
                onCellSizeChanged: forceLayout()
                // The row the scroll reaches next is decoded before it comes in.
                onContentYChanged: page.viewModel.prefetchAround(contentY, height, cellSize,
                                                                 decodeWidth)
                keyNavigationEnabled: true
                // A click is the tile's own; only the arrow keys move the grid's position.
                pointerNavigationEnabled: false
                selectionModel: ItemSelectionModel { model: page.viewModel.cells }
                model: page.viewModel.cells
                ScrollBar.vertical: ScrollBar {}
                delegate: GalleryTile {
                    kit: page.kit
                    viewModel: page.viewModel
                    decodeWidth: gridView.decodeWidth
                }
            }
            Binding {
                target: page.viewModel.cells
                property: "columns"
                value: page.grid.columns
            }
            Binding {
                target: page.viewModel.cells
                property: "mirrored"
                value: page.kit.rightToLeft
            }

            GallerySelectionBar {
                id: selectionBar
                kit: page.kit
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 16
                width: Math.min(parent.width - 32, 500)
                shown: page.viewModel.selecting
                selectedCount: page.viewModel.barSelectedCount
                totalCount: page.viewModel.barShownCount
                canSelectAll: page.viewModel.canSelectAll
                inTrash: page.viewModel.inTrash
                actionsEnabled: page.viewModel.hasSelection
                onClose: page.viewModel.endSelection()
                onSelectAll: page.viewModel.selectAllShown()
                onInvert: page.viewModel.invertSelection()
                onShare: page.viewModel.share(
                    selectionBar.shareButton.mapToItem(null, 0, 0, selectionBar.shareButton.width,
                                                       selectionBar.shareButton.height),
                    page.Window.window)
                onMoveToTrash: page.viewModel.trash()
                onRemove: page.viewModel.remove()
                onRestore: page.viewModel.restore()
            }
        }
    }
}
