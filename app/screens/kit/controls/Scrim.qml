// The scrim behind a modal dialog, sheet or drawer: the theme's scrim colour at 32 %, which
// darkens the window in both themes (the style's own dim lightens a dark window).
import QtQuick

Rectangle {
    required property var kit

    objectName: "scrim"
    color: Qt.alpha(kit.theme.colors.scrim, 0.32)
}
