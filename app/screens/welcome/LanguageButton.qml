// The language drop-down: the 22 languages, each as its badge and its own name; the closed
// button shows the stored choice, or the language in effect while the app follows the system.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Glanceport.App

ComboBox {
    id: button

    required property var kit
    // The LanguageChoice model.
    required property var choice

    objectName: "languageButton"
    flat: true
    model: choice.entries
    textRole: "name"
    valueRole: "tag"
    currentIndex: choice.shownIndex
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    Accessible.name: kit.tr.language
    Accessible.description: displayText
    ToolTip.visible: hovered && !popup.visible
    ToolTip.text: kit.tr.language
    ToolTip.delay: 500
    onActivated: index => choice.choose(valueAt(index))

    Binding {
        target: button.choice
        property: "windowWidth"
        value: button.kit.layout.windowWidth
    }

    component LanguageRow: RowLayout {
        id: row
        required property var kit
        required property var entry
        required property real nameMaxWidth
        spacing: 8

        LanguageBadge {
            kit: row.kit
            code: row.entry ? row.entry.code : ""
        }
        Label {
            Layout.maximumWidth: row.nameMaxWidth
            text: row.entry ? row.entry.name : ""
            font: row.kit.theme.type.titleLarge
            color: row.kit.theme.colors.onSurface
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }

    contentItem: LanguageRow {
        objectName: "languageShown"
        kit: button.kit
        entry: button.currentIndex >= 0 ? button.choice.entries[button.currentIndex] : null
        nameMaxWidth: button.choice.nameMaxWidth
    }

    delegate: KitItemDelegate {
        id: entry
        required property var modelData
        required property int index

        objectName: "languageEntry-" + modelData.tag
        width: ListView.view ? ListView.view.width : implicitWidth
        highlighted: button.highlightedIndex === index
        Accessible.name: modelData.name
        contentItem: LanguageRow {
            kit: button.kit
            entry: entry.modelData
            nameMaxWidth: button.choice.nameMaxWidth
        }
    }

    // Wide enough for the badge and a name on two lines, never wider than the window.
    popup.width: Math.min(button.kit.layout.windowWidth - 16, 320)
    // From the button's leading edge, and kept inside the window in either reading direction.
    popup.x: button.mirrored ? button.width - popup.width : 0
    popup.leftMargin: 8
    popup.rightMargin: 8
    popup.background: Rectangle {
        radius: 12
        color: button.kit.theme.colors.surfaceContainer
        border.width: 1
        border.color: button.kit.theme.colors.outlineVariant
    }
}
