// The gallery tab until the gallery's screens exist: it takes the zoom and the selection
// callback that the home page hands the gallery, and shows the tab's name.
import QtQuick
import QtQuick.Controls
import Glanceport.App

Item {
    id: gallery

    required property var kit
    property int galleryZoom: 0
    // Called with true when a selection starts and with false when it ends.
    property var selectionCallback: null

    objectName: "galleryPage"

    Label {
        objectName: "galleryPageTitle"
        anchors.centerIn: parent
        text: gallery.kit.tr.gallery
        font: gallery.kit.theme.type.titleLarge
        color: gallery.kit.theme.colors.onSurfaceVariant
    }
}
