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
    // The theme's colours animate already: a colour animation here would lag the theme.
    color: kit.theme.colors.surfaceContainer

    Rectangle {
        objectName: "modeHighlight"
        // Under the chosen mode's tab, which the row mirrors right to left.
        x: (bar.kit.rightToLeft ? bar.tabs.length - 1 - bar.current : bar.current) * 100 + 8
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
                focusPolicy: Qt.StrongFocus
                Accessible.name: modelData.tooltip
                Accessible.onPressAction: bar.selected(index)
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
                background: FocusRing {
                    kit: bar.kit
                    anchors.margins: 4
                    shown: parent.visualFocus
                    shapeRadius: 20
                }
            }
        }
    }
}
