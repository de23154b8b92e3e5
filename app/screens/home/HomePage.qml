// The home page, alive for the whole process: the five tabs in a page view that only the
// navigation turns (only the tab shown is built, but the capture tab is kept), a compact
// layout below 700 px (top bar, drawer, bottom bar) and a wide one with the side panel, each
// tab's action button, and the server's error entry. Before its model is set (a root without
// screens) it shows the app's name on its backdrop.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Glanceport.App

Page {
    id: page

    required property var viewModel
    required property var kit
    // The home's model (HomePageViewModel), set once the screens are composed.
    property var home: null
    // Makes the devices tab's models (DevicesTabs); set once the screens are composed.
    property var devicesTabs: null
    // Makes each gallery page's model; it tells the home when a selection starts and ends.
    property var galleryPages: null
    // Makes the settings and About tabs' models (SettingsPages); set once the screens are composed.
    property var settingsPages: null

    readonly property bool compact: kit.layout.compact
    readonly property int currentTab: home ? home.currentTab : 0
    readonly property bool serverDown: home ? home.serverDown : false
    readonly property var tabs: [
        {icon: "capture", selectedIcon: "capture", label: kit.tr.captureTab, target: 0},
        {icon: "gallery", selectedIcon: "gallery", label: kit.tr.gallery, target: 1},
        {icon: "devices", selectedIcon: "devices", label: kit.tr.devices, target: 2},
        {icon: "settings", selectedIcon: "settings", label: kit.tr.settings, target: 3},
        {icon: "about", selectedIcon: "info", label: kit.tr.about, target: 4}
    ]
    readonly property var divider: ({divider: true})
    readonly property var drawerEntries: tabs.slice(0, 3).concat([divider], tabs.slice(3))
    readonly property var panelEntries: drawerEntries.concat(serverDown ? [divider, {
        icon: "error", selectedIcon: "error", label: kit.tr.error, error: true, target: 5
    }] : [])
    readonly property var actionButtons: ({
        quickOptions: {icon: "tune", label: kit.tr.quickOptions},
        zoomIn: {icon: "zoomIn", label: kit.tr.zoomIn},
        zoomOut: {icon: "zoomOut", label: kit.tr.zoomOut},
        add: {icon: "add", label: kit.tr.add}
    })
    readonly property var actionButton: home && home.actionButton !== ""
                                        ? actionButtons[home.actionButton] : null
    // The bottom bar and the action button float over the page's foot: a notice sits above.
    readonly property real noticeClearance: (bottomBar.visible ? bottomBar.height : 0)
                                            + (actionFab.visible ? actionFab.height + 16 : 0)

    objectName: "homePage"
    padding: 0
    background: Rectangle {
        color: page.viewModel.colors.background
        GradientBackdrop {
            anchors.fill: parent
            visible: page.home !== null
            kit: page.kit
        }
    }

    // The compact layout has no settings or about tab: once its frame is shown, it falls back.
    function settle() {
        if (page.home)
            page.home.settleLayout(page.compact)
    }
    onCompactChanged: Qt.callLater(settle)
    onCurrentTabChanged: Qt.callLater(settle)
    onHomeChanged: Qt.callLater(settle)

    Label {
        objectName: "homeTitle"
        visible: page.home === null
        anchors.centerIn: parent
        text: page.viewModel.title
        font.pixelSize: 32
        color: page.viewModel.colors.primary
    }

    Item {
        id: sidePanel
        objectName: "homeSidePanel"
        visible: page.home !== null && !page.compact
        width: visible ? 220 : 0
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        clip: true

        DecorativeBackground {
            anchors.fill: parent
            kit: page.kit
            offsetX: {
                // The rule reads the window's width and direction: re-read when they change.
                void page.kit.layout.windowWidth
                void page.kit.layout.rightToLeft
                return page.kit.layout.sidePanelGradientOffset(sidePanel.width)
            }
        }
        // The edge toward the content.
        Rectangle {
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.right: parent.right
            width: 1
            color: page.kit.theme.colors.outlineVariant
            opacity: 0.5
        }
        NavigationList {
            objectName: "homePanelList"
            anchors.fill: parent
            topPadding: 12
            kit: page.kit
            entries: page.panelEntries
            currentIndex: page.currentTab
            selectsOnActivation: false
            onActivated: index => page.home.choosePanelEntry(index)
        }
    }

    Item {
        id: content
        visible: page.home !== null
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: sidePanel.right
        anchors.right: parent.right
        anchors.topMargin: page.compact ? topBar.height : 0
        anchors.bottomMargin: page.compact ? bottomBar.height : 0

        // Each tab's page exists only while it is the one shown, as a page view builds its pages
        // as they come into view and drops them as they leave; their state lives in the models.
        // The capture tab is the exception: it is kept (hidden while another tab shows), since
        // building its cards anew at each visit cost a large office seconds under a screen
        // reader. Shown again, it asks for a scan only when its last one is old.
        StackLayout {
            id: pages
            objectName: "homePages"
            anchors.fill: parent
            currentIndex: page.currentTab

            Loader {
                objectName: "captureTabSlot"
                readonly property bool current: page.currentTab === 0
                // The home starts on this tab, so it is built at once and never dropped.
                active: page.home !== null && page.home.captureTab !== null
                onCurrentChanged: if (current && item) page.home.captureTab.shown()
                sourceComponent: CaptureTab {
                    viewModel: page.home.captureTab
                    kit: page.kit
                    bottomClearance: actionFab.visible ? actionFab.height + 16 : 0
                }
            }
            Loader {
                objectName: "galleryTabSlot"
                active: page.currentTab === 1 && page.galleryPages !== null
                sourceComponent: GalleryPage {
                    id: galleryView
                    kit: page.kit
                    viewModel: page.galleryPages.create(galleryView)
                    galleryZoom: page.home ? page.home.galleryZoom : 0
                }
            }
            Loader {
                objectName: "devicesTabSlot"
                active: page.currentTab === 2 && page.devicesTabs !== null
                sourceComponent: DevicesTab {
                    id: devicesTabView
                    kit: page.kit
                    viewModel: page.devicesTabs.create(devicesTabView)
                }
            }
            Loader {
                objectName: "settingsTabSlot"
                active: page.currentTab === 3 && page.settingsPages !== null
                sourceComponent: SettingsPage {
                    id: settingsView
                    kit: page.kit
                    standalone: false
                    viewModel: page.settingsPages.createSettings(settingsView)
                }
            }
            Loader {
                objectName: "aboutTabSlot"
                active: page.currentTab === 4 && page.settingsPages !== null
                sourceComponent: AboutPage {
                    id: aboutView
                    kit: page.kit
                    standalone: false
                    viewModel: page.settingsPages.createAbout(aboutView)
                }
            }
        }

        ExtendedFab {
            id: actionFab
            objectName: "homeActionButton"
            visible: page.actionButton !== null
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 16
            kit: page.kit
            iconName: page.actionButton ? page.actionButton.icon : "add"
            text: page.actionButton ? page.actionButton.label : ""
            onClicked: page.home.pressActionButton()
        }
    }

    // Files dragged over the window go to the gallery.
    Rectangle {
        objectName: "homeDropOverlay"
        visible: page.home !== null && page.home.draggingOver
        anchors.fill: content
        color: page.kit.theme.colors.surface

        Column {
            anchors.centerIn: parent
            spacing: 30
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                kit: page.kit
                name: "addPhoto"
                size: 128
                color: page.kit.theme.colors.onSurfaceVariant
            }
            Label {
                objectName: "homeDropText"
                anchors.horizontalCenter: parent.horizontalCenter
                text: page.kit.tr.addImagesToGallery
                font: page.kit.theme.type.titleLarge
                color: page.kit.theme.colors.onSurface
            }
        }
    }

    // The compact layout's transparent bar, titled by the tab.
    PinnedTopBar {
        id: topBar
        objectName: "homeTopBar"
        visible: page.home !== null && page.compact
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        kit: page.kit
        title: page.tabs[page.currentTab].label
        menuLabel: page.kit.tr.navigationBar
        onMenu: drawer.open()

        IconButton {
            objectName: page.serverDown ? "homeErrorButton" : "homeSettingsButton"
            kit: page.kit
            iconName: page.serverDown ? "error" : "settings"
            tooltip: page.serverDown ? page.kit.tr.error : page.kit.tr.settings
            color: page.serverDown ? page.kit.theme.colors.error : page.kit.theme.colors.onSurface
            onClicked: page.serverDown ? page.home.confirmServerRestart()
                                       : page.home.chooseDrawerEntry(3)
        }
    }

    BottomNavigationBar {
        id: bottomBar
        objectName: "homeBottomBar"
        visible: page.home !== null && page.compact
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        kit: page.kit
        destinations: page.tabs.slice(0, 3)
        currentIndex: page.home ? page.home.bottomBarIndex : 0
        selectsOnActivation: false
        onActivated: index => page.home.selectHomeTab(index)
    }

    // Over the whole page. A drag of this app's own (a gallery tile) is refused.
    DropArea {
        objectName: "homeDropArea"
        anchors.fill: parent
        enabled: page.home !== null
        onEntered: drag => {
            if (!page.home.acceptsDrag(drag.source !== null, drag.formats)) {
                drag.accepted = false
                return
            }
            drag.accept(Qt.CopyAction)
            page.home.setDraggingOver(true)
        }
        onExited: page.home.setDraggingOver(false)
        onDropped: drop => {
            drop.accept(Qt.CopyAction)
            const data = {}
            for (const format of page.home.fileUriFormats) {
                if (drop.formats.indexOf(format) >= 0)
                    data[format] = drop.getDataAsString(format)
            }
            page.home.dropData(data)
        }
    }

    Drawer {
        id: drawer
        objectName: "homeDrawer"
        width: Math.min(300, page.width * 0.85)
        height: page.height
        edge: page.kit.rightToLeft ? Qt.RightEdge : Qt.LeftEdge
        interactive: page.compact
        Overlay.modal: Scrim {
            kit: page.kit
        }
        // The drawer's container colour of the theme, whatever the controls' style paints.
        background: Rectangle {
            color: page.kit.theme.colors.surfaceContainerLow
        }

        NavigationList {
            objectName: "homeDrawerList"
            anchors.fill: parent
            kit: page.kit
            drawer: true
            header: page.viewModel.title
            entries: page.drawerEntries
            currentIndex: page.currentTab
            selectsOnActivation: false
            onActivated: index => {
                drawer.close()
                page.home.chooseDrawerEntry(index)
            }
        }
    }
}
