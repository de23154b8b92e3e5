// A list whose rows the user reorders by their drag handles, under an optional header. It shows
// a working copy of `items`, moved at once on a drop; `moved(from, to)` reports each move with
// `to` already the final index. A different `items` list replaces the working copy.
import QtQuick
import QtQuick.Controls
import Glanceport.Kit

Flickable {
    id: list

    required property var kit
    property var items: []
    // The row's view: it gets `modelData`, `index` and `row` (the dragged row, for DragHandle).
    property Component delegate: null
    property Component header: null
    property real rowHeight: 64
    property real rowSpacing: 0
    property real leftPadding: 0
    property real rightPadding: 0
    property real topPadding: 0
    property real bottomPadding: 0
    // The dragged row's corners, for its raised decoration.
    property real dragRadius: 0

    signal moved(int from, int to)

    contentHeight: column.implicitHeight + topPadding + bottomPadding
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    ReorderableItems {
        id: working
        source: list.items
        onMoved: (from, to) => list.moved(from, to)
    }

    Column {
        id: column
        x: list.leftPadding
        y: list.topPadding
        width: list.width - list.leftPadding - list.rightPadding
        spacing: list.rowSpacing

        Loader {
            width: parent.width
            sourceComponent: list.header
            active: list.header !== null
        }

        Repeater {
            model: working.items
            delegate: Item {
                id: slot

                required property var modelData
                required property int index
                property bool dragging: false
                readonly property alias body: body
                property real elevation: dragging ? 6 : 0

                objectName: "reorderRow" + index
                width: column.width
                height: list.rowHeight
                z: dragging ? 1 : 0

                Behavior on elevation {
                    NumberAnimation {
                        duration: 150
                        easing.type: Easing.InOutQuad
                    }
                }

                function beginDrag() {
                    dragging = true;
                }
                function endDrag() {
                    if (!dragging)
                        return;
                    dragging = false;
                    const dy = body.y;
                    body.y = 0;
                    working.drop(index, working.dropSlot(index, dy, height + list.rowSpacing));
                }

                Item {
                    id: body
                    width: parent.width
                    height: parent.height

                    Rectangle {
                        // The raised look of the dragged row.
                        anchors.fill: parent
                        anchors.topMargin: slot.elevation / 2
                        anchors.bottomMargin: -slot.elevation
                        radius: list.dragRadius
                        color: list.kit.theme.colors.shadow
                        opacity: slot.elevation * 0.04
                    }

                    Loader {
                        anchors.fill: parent
                        sourceComponent: list.delegate
                        onLoaded: {
                            item.modelData = Qt.binding(() => slot.modelData);
                            item.index = Qt.binding(() => slot.index);
                            item.row = slot;
                        }
                    }
                }
            }
        }
    }
}
