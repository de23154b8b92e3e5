// A gallery picture that keeps showing the previous one until a new source (a cropped image's
// next version, or the item that moved into its cell) is ready, since an Image blanks while it
// loads. Pictures come from the gallery's provider, which holds the one cache: the views cache
// nothing themselves.
//
// One item per cell: the second picture that bridges a change is made only while one is under
// way.
import QtQuick
import QtQml.Models

Image {
    id: root

    // The picture to show.
    property url picture
    property int decodeWidth: 0
    // The new version while it is decoded in front of the shown picture, and while this item
    // then takes it up from the cache; empty otherwise.
    property url _next
    // A new version is on its way: the old picture, then the new one in front, stays shown.
    readonly property bool swapping: _next.toString() !== ""
    // A picture is on screen (Image.status is that of this item's own, which reloads once
    // during a swap while the front copy covers it).
    readonly property bool shown: status === Image.Ready || swapping

    cache: false
    asynchronous: true
    sourceSize.width: decodeWidth
    fillMode: Image.PreserveAspectCrop

    // Urls compare as text: two url values are never the same JavaScript object.
    onPictureChanged: {
        if (status === Image.Ready && source.toString() !== picture.toString()) {
            _next = picture
        } else {
            _next = ""
            source = picture
        }
    }
    // The first picture: its assignment at creation comes before the handler above.
    Component.onCompleted: source = picture

    // Drops the picture (a cell put aside for reuse holds none), and takes the current one up
    // afresh, without the old one in front.
    function clear() {
        _next = ""
        source = ""
    }
    function restart() {
        _next = ""
        source = picture
    }
    // The item has taken the new version up (or failed to): the front copy goes.
    onStatusChanged: {
        if (swapping && status !== Image.Loading && source.toString() === _next.toString())
            _next = ""
    }

    Instantiator {
        active: root.swapping
        delegate: Image {
            parent: root
            width: root.width
            height: root.height
            cache: false
            asynchronous: true
            sourceSize.width: root.decodeWidth
            fillMode: root.fillMode
            smooth: root.smooth
            source: root._next
            // Ready in front (or failed): the item takes the new version up behind this copy.
            onStatusChanged: {
                if (status === Image.Ready || status === Image.Error)
                    root.source = root._next
            }
        }
    }
}
