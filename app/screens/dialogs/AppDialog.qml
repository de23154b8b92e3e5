// The dialog frame: a title and a scrolling content, each at most 372 wide, and the actions in
// a row. Escape reaches it through the app's shortcuts, so it closes one route per press.
import QtQuick
import QtQuick.Controls
import Glanceport.App
import QtQuick.Controls.Material
import QtQuick.Layouts

Dialog {
    id: dialog

    required property var kit
    required property var navigator
    property string heading
    property Item body: null
    property list<Item> actions

    readonly property real limitedWidth: Math.min(372, (parent ? parent.width : 420) - 48)

    implicitWidth: limitedWidth + leftPadding + rightPadding
    // Popups live in the window's overlay, outside the root's theme.
    Material.theme: kit.theme.dark ? Material.Dark : Material.Light
    Material.accent: kit.theme.colors.primary
    // Popups resolve their controls' fonts apart from the root: labels read as written here
    // too, where the style would upper-case its buttons'.
    font.capitalization: Font.MixedCase
    modal: true
    Overlay.modal: Scrim {
        kit: dialog.kit
    }
    closePolicy: Popup.CloseOnPressOutside
    anchors.centerIn: parent
    // Kept inside the window: a body taller than the room left scrolls in a shorter dialog.
    margins: 12
    padding: 24
    topPadding: 16

    // Popups live in the window's overlay, outside the root's mirroring too: the popup's own
    // item mirrors, and all in it inherits that, a header of a dialog's own included.
    Binding {
        target: dialog.contentItem ? dialog.contentItem.parent : null
        property: "LayoutMirroring.enabled"
        value: dialog.kit.rightToLeft
    }
    Binding {
        target: dialog.contentItem ? dialog.contentItem.parent : null
        property: "LayoutMirroring.childrenInherit"
        value: true
    }

    background: Rectangle {
        radius: 28
        color: dialog.kit.theme.colors.surfaceContainerHigh
    }

    header: Label {
        objectName: "dialogTitle"
        text: dialog.heading
        visible: text !== ""
        width: dialog.limitedWidth
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
        wrapMode: Text.Wrap
        font: dialog.kit.theme.type.headlineSmall
        color: dialog.kit.theme.colors.onSurface
    }

    contentItem: Flickable {
        id: bodyFlick
        objectName: "dialogContent"
        implicitWidth: dialog.limitedWidth
        implicitHeight: Math.min(contentHeight, 400)
        contentWidth: width
        contentHeight: dialog.body ? dialog.body.implicitHeight : 0
        flickableDirection: Flickable.VerticalFlick
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        // The body goes into the content, which is what moves: a child of the Flickable itself
        // stays where it is, and what lies below the fold could never be reached.
        Binding {
            target: dialog.body
            property: "parent"
            value: bodyFlick.contentItem
            when: dialog.body !== null
        }
    }

    footer: Item {
        implicitHeight: actionRow.implicitHeight + 24
        RowLayout {
            id: actionRow
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.top: parent.top
            spacing: 8
            children: dialog.actions
        }
    }
}
