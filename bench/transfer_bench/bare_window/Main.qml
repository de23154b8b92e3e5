import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    width: 800
    height: 600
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
