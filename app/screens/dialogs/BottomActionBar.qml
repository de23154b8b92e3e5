// The action bar at the bottom of a full-screen flow: a fade of barColor behind one full-width
// button, sized by the bar's metrics.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Glanceport.App

Item {
    id: bar

    required property var kit
    required property string label
    property color barColor: kit.theme.colors.surface
    // The column the button follows: {left, right} margins.
    property var layout: ({left: 0, right: 0})
    property var action: null
    // A label of the caller's own in place of the text, which stays the accessible name.
    property Component labelComponent: null
    readonly property font labelFont: Qt.font({family: kit.theme.type.titleLarge.family,
                                               pixelSize: kit.theme.type.titleLarge.pixelSize || 22})
    readonly property var metrics: kit.layout.bottomActionBar(labelFont)

    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    implicitHeight: button.height + 8 + metrics.bottomPadding

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: "transparent" }
            GradientStop { position: 0.5; color: bar.barColor }
            GradientStop { position: 1.0; color: bar.barColor }
        }
    }

    Button {
        id: button
        objectName: "bottomActionButton"
        x: bar.layout.left + 16
        y: 8
        width: bar.width - bar.layout.left - bar.layout.right - 32
        height: bar.metrics.buttonHeight
        enabled: bar.action !== null
        text: bar.label
        focusPolicy: Qt.StrongFocus
        // The drawn button is as high as the bar's metrics ask: the style's insets would take
        // 6 px off each side.
        topInset: 0
        bottomInset: 0
        Accessible.name: bar.label
        Accessible.onPressAction: button.clicked()
        font: bar.labelFont
        background: Rectangle {
            radius: height / 2
            FocusRing {
                kit: bar.kit
                shown: button.visualFocus
                shapeRadius: parent.radius
            }
            color: !button.enabled ? Qt.tint(bar.kit.theme.colors.surface,
                                              Qt.alpha(bar.kit.theme.colors.onSurface, 0.12))
                   : bar.kit.theme.dark ? bar.kit.theme.colors.primaryContainer
                                        : bar.kit.theme.colors.primary
        }
        contentItem: Loader {
            sourceComponent: bar.labelComponent ? bar.labelComponent : textLabel
        }
        Component {
            id: textLabel
            Label {
                text: button.text
                font: button.font
                color: bar.kit.theme.dark ? bar.kit.theme.colors.onPrimaryContainer
                                          : bar.kit.theme.colors.onPrimary
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
        onClicked: bar.action()
    }
}
