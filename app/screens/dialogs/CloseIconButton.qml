// The close button: the close icon with the tooltip "Close"; disabled without an action.
import QtQuick
import Glanceport.App

IconButton {
    id: button

    property var onPressedAction: null

    iconName: "close"
    tooltip: kit.tr.close
    enabled: onPressedAction !== null
    onClicked: onPressedAction()
}
