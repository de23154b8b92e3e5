// The home view until the home shell exists: the app's name on its background.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

Page {
    id: page

    required property var viewModel
    required property var kit

    objectName: "homePlaceholder"
    background: Rectangle {
        color: page.viewModel.colors.background
    }

    Column {
        anchors.centerIn: parent
        spacing: 16

        Label {
            objectName: "homeTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.viewModel.title
            font.pixelSize: 32
            color: page.viewModel.colors.primary
        }

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 160
            height: 6
            radius: 3
            color: page.viewModel.colors.primaryContainer
        }
    }
}
