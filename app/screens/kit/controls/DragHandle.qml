// The grip of a reorderable row: pressing it starts dragging the row at once.
import QtQuick
import Glanceport.App

Item {
    id: handle

    required property var kit
    // The row that moves: it offers beginDrag() and endDrag().
    required property Item row

    implicitWidth: 48
    implicitHeight: 48
    // A pointer-only grip: the rows are reordered by dragging alone, so assistive technology
    // has nothing to operate here.
    Accessible.ignored: true

    Icon {
        anchors.centerIn: parent
        kit: handle.kit
        name: "drag"
        size: 28
        color: handle.kit.theme.colors.onSurfaceVariant
    }

    MouseArea {
        objectName: "dragHandleArea"
        anchors.fill: parent
        cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor
        preventStealing: true
        drag.target: handle.row ? handle.row.body : null
        drag.axis: Drag.YAxis
        drag.threshold: 0
        onPressed: handle.row.beginDrag()
        onReleased: handle.row.endDrag()
        onCanceled: handle.row.endDrag()
    }
}
