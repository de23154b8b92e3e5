// The transitions of each page style, which the navigator puts on the StackView per route.
import QtQuick

QtObject {
    id: set

    // +1 when pages come in from the right, -1 when mirrored.
    required property int slideSign
    required property real width

    readonly property Transition nonePushEnter: Transition {}
    readonly property Transition nonePushExit: Transition {}
    readonly property Transition nonePopEnter: Transition {}
    readonly property Transition nonePopExit: Transition {}

    readonly property Transition fadePushEnter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 300 }
    }
    readonly property Transition fadePushExit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 1; duration: 300 }
    }
    readonly property Transition fadePopEnter: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 1; duration: 300 }
    }
    readonly property Transition fadePopExit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 300 }
    }

    readonly property Transition slidePushEnter: Transition {
        XAnimator { from: set.slideSign * set.width; to: 0; duration: 350; easing.type: Easing.OutCubic }
    }
    readonly property Transition slidePushExit: Transition {
        XAnimator { from: 0; to: -set.slideSign * set.width / 3; duration: 350; easing.type: Easing.OutCubic }
    }
    readonly property Transition slidePopEnter: Transition {
        XAnimator { from: -set.slideSign * set.width / 3; to: 0; duration: 350; easing.type: Easing.OutCubic }
    }
    readonly property Transition slidePopExit: Transition {
        XAnimator { from: 0; to: set.slideSign * set.width; duration: 350; easing.type: Easing.OutCubic }
    }
}
