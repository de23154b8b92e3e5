// The crop overlay over the viewer: the image fitted to the window, the crop rectangle with its
// corner and edge handles (dragged, or moved by the arrow keys when focused), the shade outside
// it and the toolbar. Every rule is the view model's; this file places and reports.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Glanceport.App

Popup {
    id: overlay

    required property var kit
    required property var navigator
    required property var viewModel

    objectName: "cropOverlay"
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    Material.theme: kit.theme.dark ? Material.Dark : Material.Light
    Material.accent: kit.theme.colors.primary
    modal: true
    dim: false
    // The whole window: what lies under it leaves the accessibility tree while it is open.
    readonly property bool coversWindow: true
    focus: true
    padding: 0
    closePolicy: Popup.NoAutoClose
    background: Rectangle {
        objectName: "cropShadeBehind"
        color: overlay.kit.theme.colors.surface
    }

    onWidthChanged: viewModel.setViewSize(width, height)
    onHeightChanged: viewModel.setViewSize(width, height)
    Component.onCompleted: viewModel.setViewSize(width, height)
    onOpened: frame.forceActiveFocus()

    Connections {
        target: overlay.kit
        function onLocaleChanged() { overlay.viewModel.refreshTexts() }
    }

    contentItem: Item {
        id: frame
        objectName: "cropFrame"
        focus: true
        Accessible.role: Accessible.Dialog
        Accessible.name: overlay.viewModel.areaName

        // Escape ends the overlay only, from wherever the focus is inside it.
        Keys.onShortcutOverride: (event) => {
            event.accepted = overlay.viewModel.takesKey(event.key, event.modifiers)
        }
        Keys.onPressed: (event) => {
            event.accepted = overlay.viewModel.handleKey(event.key, event.modifiers)
        }

        Image {
            id: image
            objectName: "cropImage"
            x: overlay.viewModel.imageX
            y: overlay.viewModel.imageY
            width: overlay.viewModel.imageViewWidth
            height: overlay.viewModel.imageViewHeight
            source: overlay.viewModel.imageSource
            fillMode: Image.Stretch
            cache: false
            smooth: true
            mipmap: true
        }

        // The shade over the parts of the image that the crop leaves out.
        Repeater {
            model: [
                { x: image.x, y: image.y, w: image.width, h: area.y - image.y },
                { x: image.x, y: area.y + area.height, w: image.width,
                  h: image.y + image.height - area.y - area.height },
                { x: image.x, y: area.y, w: area.x - image.x, h: area.height },
                { x: area.x + area.width, y: area.y,
                  w: image.x + image.width - area.x - area.width, h: area.height }
            ]
            Rectangle {
                required property var modelData
                x: modelData.x
                y: modelData.y
                width: Math.max(0, modelData.w)
                height: Math.max(0, modelData.h)
                color: Qt.rgba(0, 0, 0, 0.55)
            }
        }

        Rectangle {
            id: area
            objectName: "cropArea"
            x: overlay.viewModel.cropX
            y: overlay.viewModel.cropY
            width: overlay.viewModel.cropWidth
            height: overlay.viewModel.cropHeight
            color: "transparent"
            border.width: activeFocus ? 3 : 2
            border.color: activeFocus ? overlay.kit.theme.colors.primary : "white"
            activeFocusOnTab: true
            Accessible.role: Accessible.Graphic
            Accessible.name: overlay.viewModel.areaName
            Accessible.focusable: true
            Accessible.onPressAction: forceActiveFocus()
            Keys.onLeftPressed: overlay.viewModel.nudge(8, -1, 0)
            Keys.onRightPressed: overlay.viewModel.nudge(8, 1, 0)
            Keys.onUpPressed: overlay.viewModel.nudge(8, 0, -1)
            Keys.onDownPressed: overlay.viewModel.nudge(8, 0, 1)

            // The rule of thirds, as a guide while cropping.
            Repeater {
                model: 2
                Rectangle {
                    required property int index
                    x: area.width * (index + 1) / 3
                    width: 1
                    height: area.height
                    color: Qt.rgba(1, 1, 1, 0.5)
                }
            }
            Repeater {
                model: 2
                Rectangle {
                    required property int index
                    y: area.height * (index + 1) / 3
                    height: 1
                    width: area.width
                    color: Qt.rgba(1, 1, 1, 0.5)
                }
            }

            DragHandler {
                objectName: "cropMoveDrag"
                target: null
                grabPermissions: PointerHandler.CanTakeOverFromItems
                                 | PointerHandler.CanTakeOverFromHandlersOfDifferentType
                onActiveChanged: active ? overlay.viewModel.beginDrag(8)
                                        : overlay.viewModel.endDrag()
                onTranslationChanged: if (active) overlay.viewModel.dragTo(translation.x,
                                                                           translation.y)
            }
        }

        Repeater {
            model: overlay.viewModel.handlePlaces()
            Item {
                id: handle
                required property var modelData
                objectName: modelData.objectName
                width: 32
                height: 32
                x: area.x + area.width * modelData.fx - width / 2
                y: area.y + area.height * modelData.fy - height / 2
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: modelData.name
                Accessible.focusable: true
                Accessible.onPressAction: forceActiveFocus()
                Keys.onLeftPressed: overlay.viewModel.nudge(modelData.handle, -1, 0)
                Keys.onRightPressed: overlay.viewModel.nudge(modelData.handle, 1, 0)
                Keys.onUpPressed: overlay.viewModel.nudge(modelData.handle, 0, -1)
                Keys.onDownPressed: overlay.viewModel.nudge(modelData.handle, 0, 1)

                Rectangle {
                    anchors.centerIn: parent
                    width: handle.activeFocus ? 22 : 16
                    height: width
                    radius: width / 2
                    color: "white"
                    border.width: handle.activeFocus ? 3 : 1
                    border.color: handle.activeFocus ? overlay.kit.theme.colors.primary
                                                     : Qt.rgba(0, 0, 0, 0.5)
                }

                DragHandler {
                    target: null
                    // Once a handle is dragged it keeps the pointer until the release.
                    grabPermissions: PointerHandler.CanTakeOverFromItems
                                     | PointerHandler.CanTakeOverFromHandlersOfDifferentType
                    onActiveChanged: active ? overlay.viewModel.beginDrag(handle.modelData.handle)
                                            : overlay.viewModel.endDrag()
                    onTranslationChanged: if (active) overlay.viewModel.dragTo(translation.x,
                                                                               translation.y)
                }
            }
        }

        Rectangle {
            id: toolbar
            objectName: "cropToolbar"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: overlay.viewModel.toolbarHeight
            color: overlay.kit.theme.colors.surfaceContainer

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                spacing: 4
                LayoutMirroring.enabled: overlay.kit.rightToLeft
                LayoutMirroring.childrenInherit: true

                CropToolButton {
                    objectName: "cropCancel"
                    kit: overlay.kit
                    text: overlay.viewModel.cancelText
                    onClicked: overlay.viewModel.cancel()
                }
                Item { Layout.fillWidth: true }
                CropToolButton {
                    objectName: "cropFreeform"
                    kit: overlay.kit
                    text: overlay.viewModel.freeformText
                    checked: overlay.viewModel.aspect === 0
                    onClicked: overlay.viewModel.chooseAspect(0)
                }
                CropToolButton {
                    objectName: "cropSquare"
                    kit: overlay.kit
                    text: overlay.viewModel.squareText
                    checked: overlay.viewModel.aspect === 1
                    onClicked: overlay.viewModel.chooseAspect(1)
                }
                CropToolButton {
                    objectName: "cropOriginal"
                    kit: overlay.kit
                    text: overlay.viewModel.originalText
                    checked: overlay.viewModel.aspect === 2
                    onClicked: overlay.viewModel.chooseAspect(2)
                }
                CropToolButton {
                    objectName: "cropReset"
                    kit: overlay.kit
                    text: overlay.viewModel.resetText
                    onClicked: overlay.viewModel.reset()
                }
                Item { Layout.fillWidth: true }
                CropToolButton {
                    objectName: "cropDone"
                    kit: overlay.kit
                    text: overlay.viewModel.doneText
                    highlighted: true
                    onClicked: overlay.viewModel.done()
                }
            }
        }
    }
}
