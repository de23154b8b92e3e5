// The destinations as a list: the drawer form (full width, with a header) or the panel form of
// the wide layout. Transparent; an entry may be a divider (36 high, indented 28) or drawn in
// the error colour.
import QtQuick
import Glanceport.App
import QtQuick.Controls
import QtQuick.Layouts

Control {
    id: list

    required property var kit
    // Each entry: {icon, selectedIcon, label, error (bool), divider (bool), target (int)}. An
    // entry's index is its target when it has one (so dividers need not count), else its row.
    required property var entries
    property int currentIndex: 0
    // Off where the owner binds currentIndex to a selection of its own: an activation then only
    // reports the index, and the binding stays.
    property bool selectsOnActivation: true
    property bool drawer: false
    property string header: ""

    signal activated(int index)

    background: null
    padding: 12

    // A column, not a layout: a change of language gives the entries anew, and a layout that is
    // resized while its rows are being replaced (the drawer follows the window's height) may
    // still reach a row already gone. The entries stay at the top of a list taller than they
    // are.
    contentItem: Column {
        spacing: 0

        Label {
            objectName: "navigationHeader"
            visible: list.drawer && list.header !== ""
            // Anchors, which mirror right to left (a column only places its rows vertically).
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: parent.right
            horizontalAlignment: Text.AlignLeft
            bottomPadding: 8
            text: list.header
            font: list.kit.theme.type.headlineSmall
            color: list.kit.theme.colors.onSurface
        }

        Repeater {
            model: list.entries

            delegate: Loader {
                id: slot
                required property var modelData
                required property int index

                width: parent ? parent.width : 0
                sourceComponent: modelData.divider ? dividerComponent : entryComponent

                Component {
                    id: dividerComponent
                    Item {
                        implicitHeight: 36
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            x: 28
                            width: parent.width - 56
                            height: 1
                            color: list.kit.theme.colors.outlineVariant
                        }
                    }
                }

                Component {
                    id: entryComponent
                    ItemDelegate {
                        id: entry
                        readonly property int target: slot.modelData.target !== undefined
                                                      ? slot.modelData.target : slot.index
                        readonly property bool selected: target === list.currentIndex
                        readonly property color tint: slot.modelData.error ? list.kit.theme.colors.error
                                                    : selected ? list.kit.theme.colors.onSecondaryContainer
                                                               : list.kit.theme.colors.onSurfaceVariant

                        objectName: "navigationEntry" + target
                        implicitHeight: 56
                        focusPolicy: Qt.StrongFocus
                        Accessible.role: Accessible.PageTab
                        Accessible.name: slot.modelData.label
                        Accessible.selected: selected
                        // Assistive technology chooses the entry by its press action.
                        Accessible.onPressAction: entry.clicked()
                        onClicked: {
                            if (list.selectsOnActivation)
                                list.currentIndex = entry.target
                            list.activated(entry.target)
                        }
                        background: Rectangle {
                            radius: 28
                            color: entry.selected ? list.kit.theme.colors.secondaryContainer : "transparent"
                            border.width: entry.visualFocus ? 2 : 0
                            border.color: list.kit.theme.colors.primary
                            opacity: entry.enabled ? 1 : 0.38
                        }
                        contentItem: RowLayout {
                            spacing: 12
                            opacity: entry.enabled ? 1 : 0.38
                            Icon {
                                kit: list.kit
                                name: entry.selected ? slot.modelData.selectedIcon : slot.modelData.icon
                                color: entry.tint
                            }
                            Label {
                                Layout.fillWidth: true
                                text: slot.modelData.label
                                font: list.kit.theme.type.labelLarge
                                color: entry.tint
                                elide: Text.ElideRight
                            }
                        }
                    }
                }
            }
        }
    }
}
