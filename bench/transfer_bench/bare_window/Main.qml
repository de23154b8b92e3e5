// The size of the app's main window at its first start.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    width: 820
    height: 680
    visible: true
    title: "Bare window"

    Page {
        anchors.fill: parent

        Label {
            anchors.centerIn: parent
            text: "Bare window"
            font.pixelSize: 32
        }
    }
}
