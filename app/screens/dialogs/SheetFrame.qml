// A bottom sheet over the whole window: a tap outside its panel dismisses it; `emphasised`
// gives the panel the error-container colours.
import QtQuick
import QtQuick.Controls
import Glanceport.App
import QtQuick.Controls.Material

Popup {
    id: sheet

    required property var kit
    required property var navigator
    property string title
    property string subtitle
    property real maxWidth: 640
    property bool emphasised: false
    property var framePadding: kit.layout.sheetPadding()
    default property alias child: panel.child

    objectName: "sheetFrame"
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    // Popups live in the window's overlay, outside the root's theme.
    Material.theme: kit.theme.dark ? Material.Dark : Material.Light
    Material.accent: kit.theme.colors.primary
    // Popups resolve their controls' fonts apart from the root: labels read as written here
    // too, where the style would upper-case its buttons'.
    font.capitalization: Font.MixedCase
    modal: true
    dim: true
    Overlay.modal: Scrim {
        kit: sheet.kit
    }
    padding: 0
    closePolicy: Popup.NoAutoClose
    background: null

    contentItem: Item {
        MouseArea {
            objectName: "sheetOutside"
            anchors.fill: parent
            onClicked: sheet.navigator.pop()
        }

        Flickable {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: Math.min(parent.height, contentHeight)
            contentHeight: panel.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height

            SheetHeader {
                id: panel
                objectName: "sheetPanel"
                kit: sheet.kit
                title: sheet.title
                subtitle: sheet.subtitle
                maxWidth: sheet.maxWidth
                padding: sheet.framePadding
                height: implicitHeight
                titleColor: sheet.emphasised ? sheet.kit.theme.colors.onErrorContainer
                                             : sheet.kit.theme.colors.onSurface
                background: sheet.emphasised ? sheet.kit.theme.colors.errorContainer
                                             : sheet.kit.theme.colors.surfaceContainer
            }
        }
    }
}
