// The selection mode's floating bar: close, the selected count, share and move to the trash
// (restore and delete for good in the trash), and a menu with "Select all" and "Invert
// selection". It is always there; hidden, it fades and slides down and takes no pointer.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Glanceport.App

Rectangle {
    id: bar

    required property var kit
    property bool shown: false
    property int selectedCount: 0
    property int totalCount: 0
    property bool inTrash: false
    // "Select all": only while fewer than all are selected.
    property bool canSelectAll: false
    // Nothing selected: the four actions are disabled.
    property bool actionsEnabled: false
    readonly property alias shareButton: shareButton
    readonly property color content: kit.theme.dark ? kit.theme.colors.onPrimaryContainer
                                                    : kit.theme.colors.onPrimary

    signal close()
    signal selectAll()
    signal invert()
    signal share()
    signal moveToTrash()
    signal remove()
    signal restore()

    objectName: "gallerySelectionBar"
    height: 56
    radius: 16
    color: kit.theme.dark ? kit.theme.colors.primaryContainer : kit.theme.colors.primary
    Behavior on color { ColorAnimation { duration: 200 } }
    opacity: shown ? 1 : 0
    enabled: shown
    // Faded out, it leaves the scene and the accessibility tree: a screen reader would meet its
    // buttons as showing and could press them.
    visible: shown || opacity > 0
    transform: Translate {
        y: bar.shown ? 0 : bar.height * 0.2857142857142857
        Behavior on y { NumberAnimation { duration: 350; easing.type: Easing.OutCubic } }
    }
    Behavior on opacity { NumberAnimation { duration: 350; easing.type: Easing.OutCubic } }

    // The raised surface's shadow.
    Rectangle {
        z: -1
        anchors.fill: parent
        anchors.topMargin: 3
        anchors.bottomMargin: -3
        radius: bar.radius
        color: bar.kit.theme.colors.shadow
        opacity: 0.25
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        spacing: 0

        IconButton {
            objectName: "selectionClose"
            kit: bar.kit
            iconName: "close"
            tooltip: bar.kit.tr.cancel
            color: bar.content
            onClicked: bar.close()
        }
        Label {
            objectName: "selectionCount"
            Layout.fillWidth: true
            Layout.leftMargin: 4
            text: bar.selectedCount
            // Set, so that it mirrors: a bare number has no direction of its own and would
            // stay at the left, away from the close control, right to left.
            horizontalAlignment: Text.AlignLeft
            font: bar.kit.theme.type.titleLarge
            color: bar.content
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
        }
        IconButton {
            id: shareButton
            objectName: "selectionShare"
            visible: !bar.inTrash
            enabled: bar.actionsEnabled
            kit: bar.kit
            iconName: "share"
            tooltip: bar.kit.tr.share
            color: bar.content
            onClicked: bar.share()
        }
        IconButton {
            objectName: "selectionTrash"
            visible: !bar.inTrash
            enabled: bar.actionsEnabled
            kit: bar.kit
            iconName: "trash"
            tooltip: bar.kit.tr.moveToTrash
            color: bar.content
            onClicked: bar.moveToTrash()
        }
        IconButton {
            objectName: "selectionRestore"
            visible: bar.inTrash
            enabled: bar.actionsEnabled
            kit: bar.kit
            iconName: "restore"
            tooltip: bar.kit.tr.restore
            color: bar.content
            onClicked: bar.restore()
        }
        IconButton {
            objectName: "selectionDelete"
            visible: bar.inTrash
            enabled: bar.actionsEnabled
            kit: bar.kit
            iconName: "deleteForever"
            tooltip: bar.kit.tr.galleryDelete
            color: bar.content
            onClicked: bar.remove()
        }
        IconButton {
            id: menuButton
            objectName: "selectionMenuButton"
            kit: bar.kit
            iconName: "more"
            tooltip: bar.kit.tr.menu
            color: bar.content
            onClicked: menu.open()

            Menu {
                id: menu
                objectName: "selectionMenu"
                y: -108
                enter: null
                exit: null
                background: Rectangle {
                    implicitWidth: 200
                    radius: 4
                    color: bar.kit.theme.colors.surfaceContainer
                    border.width: 1
                    border.color: bar.kit.theme.colors.outlineVariant
                }
                MenuItem {
                    objectName: "selectAll"
                    height: 48
                    text: bar.kit.tr.selectAll
                    enabled: bar.canSelectAll
                    Accessible.name: text
                    contentItem: Label {
                        text: parent.text
                        color: bar.kit.theme.colors.onSurface
                        opacity: parent.enabled ? 1 : 0.38
                        verticalAlignment: Text.AlignVCenter
                    }
                    onTriggered: bar.selectAll()
                }
                MenuItem {
                    objectName: "invertSelection"
                    height: 48
                    text: bar.kit.tr.invertSelection
                    Accessible.name: text
                    contentItem: Label {
                        text: parent.text
                        color: bar.kit.theme.colors.onSurface
                        verticalAlignment: Text.AlignVCenter
                    }
                    onTriggered: bar.invert()
                }
            }
        }
    }
}
