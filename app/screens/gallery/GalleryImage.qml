// A gallery picture that keeps showing the previous one until a new source (a cropped image's
// next version) is ready, since an Image blanks while it loads. Pictures come from the gallery's
// provider, which holds the one cache: the views cache nothing themselves.
import QtQuick

Item {
    id: root

    property url source
    // What the picture shows (an item id): a new source of the same key keeps the old picture
    // until the new one is ready; another key (a reused cell) starts afresh.
    property string key: ""
    property string _shownKey: ""
    property int decodeWidth: 0
    property int fillMode: Image.PreserveAspectCrop
    property bool smooth: true
    // The shown picture's state: Image.Ready once a picture is there, Image.Error for a file
    // that cannot be decoded.
    readonly property int status: front.status
    // A new version is being decoded behind the shown picture.
    readonly property bool swapping: back.status === Image.Loading
    property bool _second: false
    readonly property Image front: _second ? b : a
    readonly property Image back: _second ? a : b

    onSourceChanged: {
        if (key !== _shownKey || front.status !== Image.Ready) {
            back.source = ""
            front.source = root.source
        } else if (front.source !== root.source) {
            back.source = root.source
        }
        _shownKey = key
    }
    Component.onCompleted: {
        front.source = root.source
        _shownKey = key
    }

    Image {
        id: a
        anchors.fill: parent
        visible: !root._second
        cache: false
        asynchronous: true
        sourceSize.width: root.decodeWidth
        fillMode: root.fillMode
        smooth: root.smooth
        onStatusChanged: if (root._second && status === Image.Ready) root._second = false
    }
    Image {
        id: b
        anchors.fill: parent
        visible: root._second
        cache: false
        asynchronous: true
        sourceSize.width: root.decodeWidth
        fillMode: root.fillMode
        smooth: root.smooth
        onStatusChanged: if (!root._second && status === Image.Ready) root._second = true
    }
}
