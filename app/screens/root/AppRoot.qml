// The root view: the app's themed navigator filling the main window, in the locale and reading
// direction of the app's language, with the notice bar above the pages and the app's shortcuts.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Glanceport.App

Pane {
    id: root

    required property var viewModel
    required property var kit
    required property var notices
    // The model of the home's welcome layer (none: the home alone).
    property var rootSwitch: null
    // Set once the navigator exists (it is made over the StackView below).
    property var navigation: null
    property var shortcuts: null

    anchors.fill: parent
    padding: 0
    locale: kit.locale
    LayoutMirroring.enabled: kit.rightToLeft
    LayoutMirroring.childrenInherit: true

    Material.theme: viewModel.dark ? Material.Dark : Material.Light
    Material.primary: viewModel.colors.primary
    Material.accent: viewModel.colors.primary
    Material.background: viewModel.colors.background
    Material.foreground: viewModel.colors.onBackground
    font.family: viewModel.fontFamily !== "" ? viewModel.fontFamily : Qt.application.font.family

    PageTransitionSet {
        id: transitions
        objectName: "pageTransitions"
        slideSign: root.navigation ? root.navigation.slideSign : 1
        width: navigator.width
    }

    StackView {
        id: navigator
        objectName: "rootNavigator"
        anchors.fill: parent
        initialItem: RootSwitch {
            model: root.rootSwitch
            kit: root.kit
            HomePage {
                anchors.fill: parent
                viewModel: root.viewModel
                kit: root.kit
            }
        }
    }

    // The back-swipe of sliding pages, from the leading edge.
    MouseArea {
        id: backSwipe
        objectName: "backSwipeArea"
        enabled: root.navigation ? root.navigation.canSwipeBack : false
        width: 24
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        property real startX: 0
        onPressed: mouse => startX = mapToItem(root, mouse.x, 0).x
        onReleased: mouse => root.navigation.backSwipeEnded(mapToItem(root, mouse.x, 0).x - startX,
                                                           root.width)
    }

    NoticeBar {
        host: root.notices
        kit: root.kit
    }

    AppShortcuts {
        shortcuts: root.shortcuts
    }
}
