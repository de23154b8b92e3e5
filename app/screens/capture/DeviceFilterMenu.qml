// The filter button and its menu of device types. The menu is a popup of its own that stays
// open while entries are flipped (a Menu would close on each tap).
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Glanceport.App

IconButton {
    id: button

    required property var entries
    signal toggled(int type)

    objectName: "filterButton"
    iconName: "filter"
    tooltip: kit.tr.filterDevices
    onClicked: menu.open()

    Popup {
        id: menu
        objectName: "filterMenu"
        // Under the button, its end at the button's end; the margins keep it inside the window.
        x: button.kit.rightToLeft ? 0 : button.width - width
        y: button.height
        margins: 8
        padding: 8
        Material.theme: button.kit.theme.dark ? Material.Dark : Material.Light
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        background: Rectangle {
            radius: 8
            color: button.kit.theme.colors.surfaceContainer
            border.width: 1
            border.color: button.kit.theme.colors.outlineVariant
        }
        contentItem: Column {
            Repeater {
                model: button.entries
                delegate: Column {
                    required property var modelData
                    required property int index
                    Item {
                        // A 16 px divider before This Device.
                        visible: index === 2
                        width: 180
                        height: 16
                        Rectangle {
                            anchors.centerIn: parent
                            width: parent.width
                            height: 1
                            color: button.kit.theme.colors.outlineVariant
                        }
                    }
                    KitItemDelegate {
                        objectName: "filterEntry" + modelData.type
                        width: 180
                        Accessible.name: modelData.label
                        Accessible.checkable: true
                        Accessible.checked: modelData.shown
                        onClicked: button.toggled(modelData.type)
                        contentItem: RowLayout {
                            spacing: 12
                            Icon {
                                kit: button.kit
                                name: modelData.shown ? "checked" : "unchecked"
                                color: button.kit.theme.colors.primary
                            }
                            Label {
                                text: modelData.label
                                color: button.kit.theme.colors.onSurface
                            }
                        }
                    }
                }
            }
        }
    }
}
