// The about page until it exists: the app icon and name, a tab of the wide home or a pushed
// page with a back button in the compact one.
import QtQuick
import QtQuick.Controls
import Glanceport.App

Page {
    id: aboutPage

    required property var kit
    property bool standalone: false
    // The root navigator that pushed the standalone page.
    property var navigator: null
    // The icon that suits the screen's pixel ratio.
    property url appIcon: "qrc:/assets/img/app_icon-256.png"

    objectName: "aboutPage"
    background: Rectangle {
        visible: aboutPage.standalone
        color: aboutPage.kit.theme.colors.surface
    }
    header: PinnedTopBar {
        kit: aboutPage.kit
        title: aboutPage.kit.tr.about
        showBack: aboutPage.standalone
        backLabel: aboutPage.kit.tr.close
        // Through the navigator, which ends the page's route with it.
        onBack: aboutPage.navigator.pop()
    }

    Column {
        anchors.centerIn: parent
        spacing: 16
        Image {
            objectName: "aboutAppIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 128
            height: 128
            source: aboutPage.appIcon
            Accessible.role: Accessible.Graphic
            Accessible.name: "Glanceport"
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Glanceport"
            font: aboutPage.kit.theme.type.headlineSmall
            color: aboutPage.kit.theme.colors.onSurface
        }
    }
}
