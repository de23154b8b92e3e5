// The root view: the app's themed navigator filling the main window, in the locale and reading
// direction of the app's language, with the notice bar above the pages and the app's shortcuts.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Glanceport.App
import Glanceport.Kit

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
    // Labels read as written: the style's buttons would upper-case theirs. Every control and
    // popup in the root inherits this.
    font.capitalization: Font.MixedCase

    PageTransitionSet {
        id: transitions
        objectName: "pageTransitions"
        slideSign: root.navigation ? root.navigation.slideSign : 1
        width: navigator.width
    }

    // The back-swipe of sliding pages, from the leading edge: only a horizontal drag takes the
    // pointer, so a click there still reaches the page (its back button among what lies there).
    BackSwipeArea {
        id: pagesArea
        objectName: "backSwipeArea"
        anchors.fill: parent
        navigator: root.navigation
        // Under a modal popup the pages take no input; under one that covers the window they
        // are hidden, off the accessibility bus, and a still picture of them stands behind the
        // popup's translucent ground instead.
        enabled: !(root.navigation && root.navigation.pagesBlocked)
        visible: !pagesPicture.standsIn

        StackView {
            id: navigator
            objectName: "rootNavigator"
            anchors.fill: parent
            initialItem: RootSwitch {
                model: root.rootSwitch
                kit: root.kit
                homeClearance: homePage.noticeClearance
                HomePage {
                    id: homePage
                    anchors.fill: parent
                    viewModel: root.viewModel
                    kit: root.kit
                }
            }
        }
    }

    ShaderEffectSource {
        id: pagesPicture
        objectName: "pagesPicture"
        // Set once the picture holds the pages, a frame after it was taken.
        property bool standsIn: false
        readonly property bool wanted: !!root.navigation && root.navigation.pagesCovered
        anchors.fill: pagesArea
        sourceItem: pagesArea
        live: false
        visible: wanted
        onWantedChanged: {
            if (wanted)
                scheduleUpdate()
            else
                standsIn = false
        }
        Connections {
            target: pagesPicture.wanted && !pagesPicture.standsIn ? root.Window.window : null
            function onFrameSwapped() { pagesPicture.standsIn = true }
        }
    }

    NoticeBar {
        host: root.notices
        kit: root.kit
        // A pushed page keeps no controls under a notice; the first one says what it keeps.
        bottomClearance: navigator.depth <= 1 && navigator.currentItem
                         ? navigator.currentItem.noticeClearance || 0 : 0
    }

    AppShortcuts {
        shortcuts: root.shortcuts
    }
}
