// The accent colour: swatches ("Palette") or a wheel with brightness ("Custom"), the colour's
// code with copy and paste, and "Dynamic color". Each pick is stored by the model at once.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Glanceport.App

AppDialog {
    id: dialog

    required property var viewModel

    objectName: "accentColorDialog"
    topPadding: 24

    body: ColumnLayout {
        width: Math.min(258, dialog.limitedWidth)
        x: (dialog.limitedWidth - width) / 2
        spacing: 8

        SegmentedButton {
            objectName: "accentMode"
            Layout.fillWidth: true
            kit: dialog.kit
            segments: [dialog.kit.tr.palette, dialog.kit.tr.custom]
            currentIndex: dialog.viewModel.mode
            onActivated: index => dialog.viewModel.setMode(index)
        }

        GridLayout {
            objectName: "swatchGrid"
            visible: dialog.viewModel.mode === 0
            Layout.alignment: Qt.AlignHCenter
            columns: 6
            columnSpacing: 6
            rowSpacing: 6
            Repeater {
                model: dialog.viewModel.swatches
                delegate: AbstractButton {
                    id: swatch
                    required property var modelData
                    required property int index
                    objectName: "swatch" + index
                    implicitWidth: 36
                    implicitHeight: 36
                    focusPolicy: Qt.StrongFocus
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: modelData.name
                    Accessible.checked: modelData.picked
                    Accessible.onPressAction: clicked()
                    ToolTip.visible: hovered || visualFocus
                    ToolTip.text: modelData.name
                    onClicked: dialog.viewModel.pickSwatch(index)
                    background: Rectangle {
                        radius: width / 2
                        color: swatch.modelData.color
                        border.width: swatch.visualFocus ? 3 : 0
                        border.color: dialog.kit.theme.colors.onSurface
                    }
                    contentItem: Icon {
                        kit: dialog.kit
                        name: "check"
                        size: 20
                        visible: swatch.modelData.picked
                        color: "white"
                    }
                }
            }
        }

        ColumnLayout {
            visible: dialog.viewModel.mode === 1
            Layout.fillWidth: true
            spacing: 8

            Item {
                id: wheel
                objectName: "colorWheel"
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 180
                implicitHeight: 180
                activeFocusOnTab: true
                Accessible.role: Accessible.Dial
                Accessible.name: dialog.kit.tr.custom
                Accessible.onPressAction: forceActiveFocus()

                Image {
                    anchors.fill: parent
                    source: dialog.viewModel.wheelImage
                    smooth: true
                }
                // The brightness darkens the whole wheel.
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: "black"
                    opacity: 1 - dialog.viewModel.brightness
                }
                Rectangle {
                    objectName: "wheelMarker"
                    width: 16
                    height: 16
                    radius: 8
                    color: dialog.viewModel.color
                    border.width: 2
                    border.color: "white"
                    x: wheel.width / 2 + Math.cos(dialog.viewModel.hue * 2 * Math.PI)
                       * dialog.viewModel.saturation * wheel.width / 2 - width / 2
                    y: wheel.height / 2 - Math.sin(dialog.viewModel.hue * 2 * Math.PI)
                       * dialog.viewModel.saturation * wheel.height / 2 - height / 2
                }
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: "transparent"
                    border.width: wheel.activeFocus ? 2 : 0
                    border.color: dialog.kit.theme.colors.primary
                }
                MouseArea {
                    anchors.fill: parent
                    onPressed: mouse => dialog.viewModel.pickOnWheel(mouse.x, mouse.y, wheel.width)
                    onPositionChanged: mouse => dialog.viewModel.pickOnWheel(mouse.x, mouse.y, wheel.width)
                }
            }

            Slider {
                objectName: "brightnessSlider"
                Layout.fillWidth: true
                from: 0
                to: 1
                value: dialog.viewModel.brightness
                Accessible.name: dialog.kit.tr.custom
                onMoved: dialog.viewModel.setBrightness(value)
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            Rectangle {
                implicitWidth: 24
                implicitHeight: 24
                radius: 12
                color: dialog.viewModel.color
            }
            Label {
                objectName: "colorCode"
                Layout.fillWidth: true
                text: dialog.viewModel.code
                font: dialog.kit.theme.type.titleMedium
                color: dialog.kit.theme.colors.onSurface
                Accessible.name: text
            }
            IconButton {
                objectName: "copyColor"
                kit: dialog.kit
                iconName: "copy"
                tooltip: dialog.kit.tr.copy
                Accessible.onPressAction: clicked()
                onClicked: dialog.viewModel.copyCode()
            }
            IconButton {
                objectName: "pasteColor"
                kit: dialog.kit
                iconName: "paste"
                tooltip: dialog.kit.tr.paste
                Accessible.onPressAction: clicked()
                onClicked: dialog.viewModel.pasteCode()
            }
        }

        Button {
            id: dynamicButton
            objectName: "dynamicColor"
            flat: true
            text: dialog.kit.tr.dynamicColor
            Accessible.role: Accessible.CheckBox
            Accessible.name: text
            Accessible.checked: dialog.viewModel.dynamicTicked
            Accessible.onPressAction: clicked()
            onClicked: dialog.viewModel.toggleDynamic()
            contentItem: RowLayout {
                spacing: 8
                Icon {
                    kit: dialog.kit
                    name: dialog.viewModel.dynamicTicked ? "checked" : "unchecked"
                    color: dialog.kit.theme.colors.primary
                }
                Label {
                    text: dynamicButton.text
                    color: dialog.kit.theme.colors.primary
                }
            }
        }
    }

    actions: [
        Button {
            objectName: "accentCancel"
            flat: true
            text: dialog.kit.tr.cancel
            Accessible.name: text
            Accessible.onPressAction: clicked()
            onClicked: dialog.viewModel.cancel()
        },
        DialogFilledButton {
            objectName: "accentOk"
            kit: dialog.kit
            text: dialog.kit.tr.ok
            Accessible.onPressAction: clicked()
            onClicked: dialog.viewModel.accept()
        }
    ]
}
