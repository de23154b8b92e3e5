// Every control of the kit in its states (enabled, chosen, disabled), over the page gradient.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Glanceport.App

Item {
    id: page

    required property var kit
    readonly property var tr: kit.tr
    readonly property var destinations: [
        {icon: "capture", selectedIcon: "capture", label: tr.captureTab},
        {icon: "gallery", selectedIcon: "gallery", label: tr.gallery},
        {icon: "devices", selectedIcon: "devices", label: tr.devices},
        {icon: "settings", selectedIcon: "settings", label: tr.settings}
    ]
    readonly property var entries: [
        {icon: "capture", selectedIcon: "capture", label: tr.captureTab},
        {icon: "gallery", selectedIcon: "gallery", label: tr.gallery},
        {divider: true},
        {icon: "about", selectedIcon: "about", label: tr.about},
        {icon: "error", selectedIcon: "error", label: tr.menu, error: true}
    ]

    anchors.fill: parent

    GradientBackdrop {
        anchors.fill: parent
        kit: page.kit
    }

    PinnedTopBar {
        objectName: "topBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        kit: page.kit
        title: page.tr.settings
        showBack: true
        backLabel: page.tr.about
        IconButton { objectName: "refreshButton"; kit: page.kit; iconName: "refresh"; tooltip: page.tr.menu }
        IconButton { objectName: "disabledButton"; kit: page.kit; iconName: "filter"; tooltip: page.tr.menu; enabled: false }
    }

    RowLayout {
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: navigationBar.top; topMargin: 64; margins: 8 }
        spacing: 8

        ColumnLayout {
            Layout.preferredWidth: 240
            Layout.fillHeight: true
            DecorativeBackground {
                Layout.fillWidth: true
                Layout.preferredHeight: 24
                kit: page.kit
                offsetX: page.kit.layout.sidePanelGradientOffset(240)
            }
            NavigationList {
                objectName: "drawerList"
                Layout.fillWidth: true
                kit: page.kit
                entries: page.entries
                drawer: true
                header: page.tr.appTitle
            }
            NavigationList {
                objectName: "railList"
                Layout.fillWidth: true
                kit: page.kit
                entries: page.entries
                currentIndex: 1
                enabled: false
            }
            Item { Layout.fillHeight: true }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 12

            RowLayout {
                spacing: 8
                ChoiceChip { objectName: "chipOn"; kit: page.kit; text: page.tr.includeCursor; checked: true }
                ChoiceChip { objectName: "chipOff"; kit: page.kit; text: page.tr.nearbyDevices }
                ChoiceChip { objectName: "chipDisabled"; kit: page.kit; text: page.tr.quickOptions; enabled: false }
                ChoiceChip { objectName: "chipLanguage"; kit: page.kit; text: page.tr.languageName }
            }
            SegmentedButton {
                objectName: "segmented"
                Layout.fillWidth: true
                kit: page.kit
                segments: [page.tr.zoomIn, page.tr.zoomOut, page.tr.gallery]
            }
            SegmentedButton {
                objectName: "segmentedDisabled"
                Layout.fillWidth: true
                kit: page.kit
                segments: [page.tr.zoomIn, page.tr.zoomOut]
                currentIndex: 1
                enabled: false
            }
            RowLayout {
                spacing: 12
                ExtendedFab { objectName: "fab"; kit: page.kit; iconName: "add"; text: page.tr.addImagesToGallery }
                ExtendedFab { objectName: "fabDisabled"; kit: page.kit; iconName: "add"; text: page.tr.gallery; enabled: false }
            }
            RowLayout {
                spacing: 16
                ElevatedCard {
                    kit: page.kit
                    Label { text: page.tr.devices; font: page.kit.theme.type.titleMedium }
                }
                ElevatedCard {
                    kit: page.kit
                    accent: true
                    elevation: 3
                    Label { text: page.tr.nearbyDevices; font: page.kit.theme.type.titleMedium }
                }
            }
            RowLayout {
                spacing: 16
                ProgressRing { kit: page.kit; value: 0.3 }
                ProgressRing { kit: page.kit; value: 0.75; size: 56; strokeWidth: 6 }
                ProgressRing { kit: page.kit; value: 0.5; size: 24; strokeWidth: 3; enabled: false }
                Repeater {
                    model: ["menu", "settings", "error", "close", "refresh", "drag"]
                    Icon { required property string modelData; kit: page.kit; name: modelData; color: page.kit.theme.colors.primary }
                }
            }
        }
    }

    BottomNavigationBar {
        id: navigationBar
        objectName: "navigationBar"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        kit: page.kit
        destinations: page.destinations
    }
}
