// The root view: the app's themed navigator filling the main window, in the locale and reading
// direction of the app's language.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

Pane {
    id: root

    required property var viewModel
    required property var kit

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

    StackView {
        id: navigator
        objectName: "rootNavigator"
        anchors.fill: parent
        initialItem: HomePlaceholderPage {
            viewModel: root.viewModel
            kit: root.kit
        }
    }
}
