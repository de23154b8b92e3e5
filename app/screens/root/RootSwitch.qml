// The root's home: the home at the bottom from the first frame, and above it the welcome pages
// until the first run is completed; then they fade out over an empty layer that fades in.
// The layers' objectNames are their keys: "welcome" and "welcome-completed".
import QtQuick
import Glanceport.App

Item {
    id: rootSwitch

    required property var kit
    // The root switch's model; without one the home shows alone.
    property var model: null
    default property alias home: homeLayer.data
    // What the home's bottom controls take from a notice's room (the welcome pages have none
    // beneath a notice).
    property real homeClearance: 0
    readonly property real noticeClearance: showWelcome ? 0 : homeClearance

    readonly property bool showWelcome: model !== null && model.showWelcome && model.welcome !== null
    readonly property int fadeMillis: model !== null ? model.fadeMillis : 0

    objectName: "rootSwitch"

    Item {
        id: homeLayer
        objectName: "homeLayer"
        anchors.fill: parent
        // Beneath the welcome pages the home takes no focus and no hover: Tab stays in the top
        // layer, and no tooltip of the home shows over the welcome.
        enabled: !rootSwitch.showWelcome
    }

    // The incoming layer of the fade: empty, so the home shows through.
    Loader {
        id: completedLayer
        anchors.fill: parent
        active: !rootSwitch.showWelcome
        opacity: rootSwitch.showWelcome ? 0 : 1
        Behavior on opacity {
            NumberAnimation { duration: rootSwitch.fadeMillis; easing.type: Easing.Linear }
        }
        sourceComponent: Item {
            objectName: "welcome-completed"
        }
    }

    // The outgoing layer: kept until it has faded out completely.
    Loader {
        id: welcomeLayer
        anchors.fill: parent
        active: rootSwitch.showWelcome || opacity > 0
        opacity: rootSwitch.showWelcome ? 1 : 0
        Behavior on opacity {
            NumberAnimation {
                duration: rootSwitch.fadeMillis
                easing.type: Easing.BezierSpline
                easing.bezierCurve: rootSwitch.model !== null ? rootSwitch.model.fadeOutCurve : []
            }
        }
        // By address rather than as a component of this file, so that the welcome pages' types
        // are read only on a run that shows them, not on every start.
        Component.onCompleted: setSource("../welcome/WelcomePage.qml", {
            objectName: "welcome",
            kit: Qt.binding(() => rootSwitch.kit),
            viewModel: Qt.binding(() => rootSwitch.model.welcome)
        })
    }
}
