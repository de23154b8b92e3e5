// One page of the viewer: the image inside its margins with a soft shadow, zoomed by pinch,
// trackpad, wheel and double tap and panned while zoomed; a file that cannot be decoded shows
// the broken-image icon. The zoom's state and arithmetic are the page's controller's.
import QtQuick
import QtQuick.Controls
import Glanceport.App

Item {
    id: page

    required property var kit
    required property var viewModel
    required property var entry
    required property real windowWidth
    required property real windowHeight
    property bool shown: false

    readonly property var zoom: viewModel.newZoomController(page)
    readonly property var layout: viewModel.imageLayout(windowWidth, windowHeight)

    objectName: "viewerPage"
    clip: true

    Connections {
        target: page.zoom
        function onScaleReported(scale) {
            if (page.shown)
                page.viewModel.scaleChanged(scale)
        }
    }

    Item {
        id: content
        objectName: "viewerContent"
        anchors.fill: parent
        transform: Matrix4x4 { matrix: page.zoom.matrix }

        // The soft shadow: thin bands around the image, each of the blur's opacity there (a
        // band is only its border, so no pixel is drawn twice).
        Repeater {
            model: page.layout.shadowRings
            Rectangle {
                required property var modelData
                readonly property real spread: modelData.spread
                visible: image.status === Image.Ready
                x: image.x + (image.width - image.paintedWidth) / 2 - spread
                y: image.y + (image.height - image.paintedHeight) / 2 - spread
                width: image.paintedWidth + 2 * spread
                height: image.paintedHeight + 2 * spread
                radius: spread
                color: "transparent"
                border.width: modelData.width
                border.color: Qt.rgba(0, 0, 0, modelData.opacity)
            }
        }

        // The gallery's thumbnail, while the picture decodes.
        Image {
            objectName: "viewerPlaceholder"
            x: image.x
            y: image.y
            width: image.width
            height: image.height
            visible: image.status !== Image.Ready && status === Image.Ready
            source: page.entry.placeholder
            sourceSize.width: page.entry.placeholderWidth
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            cache: false
            smooth: true
            Accessible.ignored: true
        }

        // Decoded at the size it is shown (the box is in the URL): nothing is asked for until the
        // view's size is known.
        Image {
            id: image
            objectName: "viewerImage"
            x: page.layout.left
            y: page.layout.top
            width: page.width - page.layout.left - page.layout.right
            height: page.height - page.layout.top - page.layout.bottom
            source: page.viewModel.fittedSource(page.entry.source, page.viewModel.pictureBox)
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            cache: false
            smooth: true
            mipmap: true
            Accessible.role: Accessible.Graphic
            Accessible.name: page.entry.name
        }

        // The file's own picture over it, once zoomed past the decoded one's size.
        Image {
            objectName: "viewerFullImage"
            readonly property bool wanted: image.status === Image.Ready
                && page.viewModel.needsFullPicture(page.zoom.scale, image.implicitWidth,
                                                   image.implicitHeight)
            x: image.x
            y: image.y
            width: image.width
            height: image.height
            visible: status === Image.Ready
            source: wanted ? page.viewModel.fullSource(page.entry.source) : ""
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            cache: false
            smooth: true
            Accessible.ignored: true
        }

        Icon {
            objectName: "viewerBroken"
            anchors.centerIn: image
            visible: image.status === Image.Error
            kit: page.kit
            name: "brokenImage"
            size: 256
            color: page.kit.theme.colors.error
        }
    }

    PinchHandler {
        target: null
        onActiveChanged: active ? page.zoom.pinchStarted() : page.zoom.interactionEnded()
        onActiveScaleChanged: page.zoom.pinchTo(activeScale, centroid.position.x,
                                                centroid.position.y)
    }

    WheelHandler {
        target: null
        onWheel: (event) => page.zoom.wheel(event.angleDelta.y, point.position.x,
                                            point.position.y)
    }

    DragHandler {
        target: null
        enabled: page.zoom.zoomed
        onActiveChanged: active ? page.zoom.dragStarted() : page.zoom.interactionEnded()
        onTranslationChanged: page.zoom.dragTo(translation.x, translation.y, page.width,
                                               page.height)
    }

    TapHandler {
        onPressedChanged: {
            if (pressed)
                page.zoom.doubleTapDown(point.position.x, point.position.y)
        }
        onDoubleTapped: page.zoom.doubleTap(page.windowWidth, page.windowHeight)
    }
}
