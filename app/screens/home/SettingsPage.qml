// The settings until their page exists: a tab of the wide home, or a pushed page with a back
// button in the compact one.
import QtQuick
import QtQuick.Controls
import Glanceport.App

Page {
    id: settingsPage

    required property var kit
    property bool standalone: false
    property var navigator: null

    objectName: "settingsPage"
    background: Rectangle {
        visible: settingsPage.standalone
        color: settingsPage.kit.theme.colors.surface
    }
    header: PinnedTopBar {
        kit: settingsPage.kit
        title: settingsPage.kit.tr.settings
        showBack: settingsPage.standalone
        backLabel: settingsPage.kit.tr.close
        // Through the navigator, which ends the page's route with it.
        onBack: settingsPage.navigator.pop()
    }
}
