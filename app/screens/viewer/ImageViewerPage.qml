// The image viewer over the whole window: the pages, the top bar with close, title and menu, the
// desktop's previous and next buttons, the bottom bar of the image's actions and a notice area
// of its own. Every decision is the view model's; this file binds and reports.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Glanceport.App

Popup {
    id: viewer

    required property var kit
    required property var navigator
    required property var viewModel

    objectName: "imageViewer"
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    // Popups live in the window's overlay, outside the root's theme.
    Material.theme: kit.theme.dark ? Material.Dark : Material.Light
    Material.accent: kit.theme.colors.primary
    modal: true
    dim: false
    // The whole window: what lies under it leaves the accessibility tree while it is open.
    readonly property bool coversWindow: true
    focus: true
    padding: 0
    closePolicy: Popup.NoAutoClose
    background: Rectangle {
        objectName: "viewerShade"
        color: viewer.viewModel.backgroundColor
    }

    onOpened: {
        keys.forceActiveFocus()
        viewer.viewModel.precacheNeighbours()
    }

    contentItem: Item {
        id: frame

        // The pages' pictures are decoded for the size they are shown at.
        function tellViewSize() {
            viewer.viewModel.setViewSize(width, height, Screen.devicePixelRatio)
        }
        onWidthChanged: tellViewSize()
        onHeightChanged: tellViewSize()
        Component.onCompleted: tellViewSize()

        LayoutMirroring.enabled: viewer.kit.rightToLeft
        LayoutMirroring.childrenInherit: true

        // The viewer's keys sit on the frame that holds every control of the viewer: a key
        // that the focused control leaves (a button keeps the focus after a click) comes up to
        // here, so the keys work whatever was clicked last. Escape closes the viewer only.
        Keys.onShortcutOverride: (event) => {
            event.accepted = viewer.viewModel.takesKey(event.key, event.modifiers)
        }
        Keys.onPressed: (event) => {
            event.accepted = viewer.viewModel.handleKey(event.key, event.modifiers)
        }

        HoverHandler {
            onHoveredChanged: viewer.viewModel.pointerInside = hovered
        }

        // Holds the focus while no control of the viewer has it.
        Item {
            id: keys
            objectName: "viewerKeys"
            anchors.fill: parent
            focus: true
        }

        Item {
            id: swipeFrame
            objectName: "viewerSwipeFrame"
            width: frame.width
            height: frame.height

            DragHandler {
                id: swipe
                objectName: "viewerSwipe"
                target: swipeFrame
                enabled: viewer.viewModel.swipeToClose
                xAxis.enabled: false
                onActiveChanged: {
                    if (active)
                        return
                    if (viewer.viewModel.swipeCloses(swipeFrame.y, frame.height))
                        slideOut.start()
                    else
                        swipeFrame.y = 0
                }
            }

            NumberAnimation {
                id: slideOut
                target: swipeFrame
                property: "y"
                to: swipeFrame.y < 0 ? -frame.height : frame.height
                duration: 200
                onFinished: viewer.viewModel.closeViewer()
            }

            ListView {
                id: pages
                objectName: "viewerPages"
                anchors.fill: parent
                orientation: ListView.Horizontal
                snapMode: ListView.SnapOneItem
                highlightRangeMode: ListView.StrictlyEnforceRange
                highlightMoveDuration: 0
                boundsBehavior: Flickable.StopAtBounds
                interactive: viewer.viewModel.swipeEnabled
                cacheBuffer: 0
                clip: true
                model: viewer.viewModel.pages
                // The first page is the model's; until the view stands there it reports none.
                property bool placed: false
                Component.onCompleted: {
                    positionViewAtIndex(viewer.viewModel.currentIndex, ListView.Beginning)
                    currentIndex = viewer.viewModel.currentIndex
                    placed = true
                }
                onCurrentIndexChanged: {
                    if (placed && !pageAnimation.running)
                        viewer.viewModel.pageChanged(currentIndex)
                }

                delegate: ViewerPage {
                    required property var modelData
                    required property int index
                    // Never of no size: in a window that was never shown (a start in the tray)
                    // the view has none, and pages of no width all fit in it, so every item
                    // would get a page and its picture decoded.
                    width: Math.max(1, pages.width)
                    height: Math.max(1, pages.height)
                    kit: viewer.kit
                    viewModel: viewer.viewModel
                    entry: modelData
                    windowWidth: frame.width
                    windowHeight: frame.height
                    shown: index === viewer.viewModel.currentIndex
                }

                NumberAnimation {
                    id: pageAnimation
                    target: pages
                    property: "contentX"
                    duration: 500
                    easing.type: Easing.Linear
                    property int page: 0
                    onFinished: {
                        pages.currentIndex = page
                        viewer.viewModel.pageChanged(page)
                        viewer.viewModel.pageAnimationFinished()
                    }
                }

                Connections {
                    target: viewer.viewModel
                    function onAnimatePage(index) {
                        const from = pages.contentX
                        pages.positionViewAtIndex(index, ListView.Beginning)
                        const to = pages.contentX
                        pages.contentX = from
                        pageAnimation.page = index
                        pageAnimation.from = from
                        pageAnimation.to = to
                        pageAnimation.restart()
                    }
                    function onJumpToPage(index) {
                        pageAnimation.stop()
                        pages.positionViewAtIndex(index, ListView.Beginning)
                        pages.currentIndex = index
                    }
                }
            }
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            // Close, title and date, menu.
            RowLayout {
                Layout.fillWidth: true
                spacing: 0

                ViewerIconButton {
                    objectName: "viewerClose"
                    kit: viewer.kit
                    iconName: "close"
                    tooltip: viewer.kit.tr.close
                    iconSize: 24
                    padding: 16
                    onClicked: viewer.viewModel.closeViewer()
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    spacing: 2

                    ShadowLabel {
                        objectName: "viewerTitle"
                        Layout.fillWidth: true
                        text: viewer.viewModel.title
                        font: viewer.kit.theme.type.titleLarge
                        color: "white"
                    }
                    Label {
                        objectName: "viewerSubtitle"
                        Layout.fillWidth: true
                        text: viewer.viewModel.subtitle
                        elide: Text.ElideRight
                        color: "#BDBDBD"
                        font: viewer.kit.theme.type.bodyMedium
                    }
                }

                ViewerIconButton {
                    id: menuButton
                    objectName: "viewerMenuButton"
                    kit: viewer.kit
                    iconName: "more"
                    tooltip: viewer.kit.tr.menu
                    iconSize: 24
                    padding: 16
                    onClicked: menu.popup(menuButton, 0, menuButton.height)
                }
            }

            // The desktop's previous and next buttons around the busy spinner.
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                ViewerIconButton {
                    objectName: "viewerPrevious"
                    visible: viewer.viewModel.desktop
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    kit: viewer.kit
                    iconName: "back"
                    mirrorIcon: viewer.kit.rightToLeft
                    tooltip: viewer.kit.tr.previousImage
                    enabled: viewer.viewModel.hasPreviousPage
                    opacity: viewer.viewModel.previousShown ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 500 } }
                    onClicked: viewer.viewModel.goToPreviousPage()
                }

                BusyIndicator {
                    objectName: "viewerBusy"
                    anchors.centerIn: parent
                    running: viewer.viewModel.busy
                    visible: running
                    Material.accent: "white"
                }

                ViewerIconButton {
                    objectName: "viewerNext"
                    visible: viewer.viewModel.desktop
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    kit: viewer.kit
                    iconName: "forward"
                    mirrorIcon: viewer.kit.rightToLeft
                    tooltip: viewer.kit.tr.nextImage
                    enabled: viewer.viewModel.hasNextPage
                    opacity: viewer.viewModel.nextShown ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 500 } }
                    onClicked: viewer.viewModel.goToNextPage()
                }
            }

            // A live image: share, edit, move to the trash.
            Row {
                objectName: "viewerLiveBar"
                visible: !viewer.viewModel.trashed
                Layout.alignment: Qt.AlignHCenter
                spacing: 0

                ViewerIconButton {
                    id: shareButton
                    objectName: "viewerShare"
                    kit: viewer.kit
                    iconName: "share"
                    tooltip: viewer.kit.tr.share
                    onClicked: {
                        const corner = shareButton.mapToItem(null, 0, 0)
                        viewer.viewModel.share(corner.x, corner.y, shareButton.width,
                                               shareButton.height)
                    }
                }
                ViewerIconButton {
                    objectName: "viewerEdit"
                    kit: viewer.kit
                    iconName: "crop"
                    tooltip: viewer.kit.tr.edit
                    onClicked: viewer.viewModel.crop()
                }
                ViewerIconButton {
                    objectName: "viewerTrash"
                    kit: viewer.kit
                    iconName: "trash"
                    tooltip: viewer.kit.tr.moveToTrash
                    onClicked: viewer.viewModel.moveToTrash()
                }
            }

            // A trashed image: the days it has left, delete for good and restore.
            ColumnLayout {
                objectName: "viewerTrashBar"
                visible: viewer.viewModel.trashed
                Layout.fillWidth: true
                spacing: 0

                Label {
                    objectName: "viewerDaysLeft"
                    Layout.alignment: Qt.AlignHCenter
                    text: viewer.viewModel.daysLeftText
                    color: "#BDBDBD"
                    font: viewer.kit.theme.type.bodyMedium
                }
                Flickable {
                    Layout.fillWidth: true
                    Layout.preferredHeight: trashRow.implicitHeight + 20
                    contentWidth: Math.max(width, trashRow.implicitWidth + 32)
                    flickableDirection: Flickable.HorizontalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true

                    Row {
                        id: trashRow
                        anchors.centerIn: parent
                        spacing: 10

                        ViewerTextButton {
                            objectName: "viewerDelete"
                            kit: viewer.kit
                            iconName: "deleteForever"
                            text: viewer.kit.tr.galleryDelete
                            onClicked: viewer.viewModel.deleteForGood()
                        }
                        ViewerTextButton {
                            objectName: "viewerRestore"
                            kit: viewer.kit
                            iconName: "restore"
                            text: viewer.kit.tr.restore
                            onClicked: viewer.viewModel.restore()
                        }
                    }
                }
            }
        }

        Menu {
            id: menu
            objectName: "viewerMenu"
            Material.theme: viewer.kit.theme.dark ? Material.Dark : Material.Light
            onClosed: keys.forceActiveFocus()

            background: Rectangle {
                implicitWidth: 200
                radius: 4
                color: viewer.kit.theme.colors.surfaceContainer
            }

            Instantiator {
                model: viewer.viewModel.menuEntries
                delegate: MenuItem {
                    required property var modelData
                    objectName: modelData.objectName
                    text: modelData.text
                    icon.source: ""
                    Accessible.name: text
                    Accessible.onPressAction: triggered()
                    leftPadding: 52
                    onTriggered: viewer.viewModel.chooseMenuEntry(modelData.entry)

                    Icon {
                        kit: viewer.kit
                        name: modelData.icon
                        color: viewer.kit.theme.colors.onSurfaceVariant
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                onObjectAdded: (index, object) => menu.insertItem(index, object)
                onObjectRemoved: (index, object) => menu.removeItem(object)
            }
        }

        NoticeBar {
            host: viewer.viewModel.notices
            kit: viewer.kit
        }
    }
}
