// The placeholder card while the list is empty or a scan runs: plain shapes, with a soft
// highlight sweeping across it every 3 s while `shimmer` is on.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Rectangle {
    id: skeleton

    required property var kit
    property bool shimmer: false

    implicitHeight: 92
    radius: 16
    color: kit.theme.colors.surfaceContainerLow
    clip: true
    Accessible.ignored: true

    RowLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10
        Rectangle {
            width: 40
            height: 40
            radius: 20
            color: skeleton.kit.theme.colors.surfaceContainerHighest
        }
        ColumnLayout {
            spacing: 6
            Rectangle {
                width: 190
                height: 32
                radius: 5
                color: skeleton.kit.theme.colors.surfaceContainerHighest
            }
            RowLayout {
                spacing: 10
                Rectangle {
                    width: 36
                    height: 16
                    radius: 5
                    color: skeleton.kit.theme.colors.surfaceContainerHighest
                }
                Rectangle {
                    width: 80
                    height: 16
                    radius: 5
                    color: skeleton.kit.theme.colors.surfaceContainerHighest
                }
            }
        }
    }

    Rectangle {
        id: sweep
        objectName: "skeletonShimmer"
        visible: skeleton.shimmer
        width: skeleton.width / 3
        height: skeleton.height * 3
        y: -skeleton.height
        rotation: 20
        opacity: 0.25
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 0.5; color: "white" }
            GradientStop { position: 1; color: "transparent" }
        }
        NumberAnimation on x {
            running: skeleton.shimmer && skeleton.visible
            from: -sweep.width
            to: skeleton.width + sweep.width
            duration: 3000
            loops: Animation.Infinite
        }
    }
}
