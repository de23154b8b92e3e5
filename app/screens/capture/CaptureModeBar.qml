// The two capture modes, Screen and Window, as 100 px icon tabs; the chosen one carries a
// rounded highlight in the accent colour that slides between them.
import QtQuick
import QtQuick.Controls
import Glanceport.App

Rectangle {
    id: bar

    required property var kit
    required property int current
    signal selected(int mode)

    readonly property var tabs: [
        { name: "modeScreen", icon: "desktop", tooltip: kit.tr.screen },
        { name: "modeWindow", icon: "window", tooltip: kit.tr.window }
    ]
    width: 100 * tabs.length
    height: 100
    radius: 24
    color: kit.theme.colors.surfaceContainer
    Behavior on color { ColorAnimation { duration: 200 } }

    Rectangle {
        objectName: "modeHighlight"
        x: bar.current * 100 + 8
        y: 8
        width: 84
        height: 84
        radius: 20
        color: bar.kit.theme.colors.primary
        Behavior on x { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
    }

    Row {
        Repeater {
            model: bar.tabs
            delegate: ToolButton {
                required property var modelData
                required property int index
                objectName: modelData.name
                width: 100
                height: 100
                checkable: false
                Accessible.name: modelData.tooltip
                ToolTip.visible: hovered
                ToolTip.text: modelData.tooltip
                onClicked: bar.selected(index)
                contentItem: Icon {
                    kit: bar.kit
                    name: modelData.icon
                    size: 40
                    color: index === bar.current ? bar.kit.theme.colors.onPrimary
                                                 : bar.kit.theme.colors.onSurfaceVariant
                }
                background: null
            }
        }
    }
}
