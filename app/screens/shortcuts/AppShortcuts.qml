// The app-wide keys; what each does is decided by the shortcuts' model.
import QtQuick

Item {
    id: keys

    required property var shortcuts

    Shortcut {
        sequence: "Esc"
        context: Qt.ApplicationShortcut
        enabled: keys.shortcuts !== null
        onActivated: keys.shortcuts.popRoute()
        // An open popup claims Escape too; the model closes the innermost layer either way.
        onActivatedAmbiguously: keys.shortcuts.popRoute()
    }
    Shortcut {
        sequence: "Select"
        context: Qt.ApplicationShortcut
        enabled: keys.shortcuts !== null
        onActivated: keys.shortcuts.activateFocused()
    }
    Shortcut {
        sequence: "Ctrl+W"
        context: Qt.ApplicationShortcut
        enabled: keys.shortcuts !== null && keys.shortcuts.closeWindowEnabled
        onActivated: keys.shortcuts.closeWindow()
    }
    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        enabled: keys.shortcuts !== null && keys.shortcuts.quitEnabled
        onActivated: keys.shortcuts.quitApp()
    }
}
