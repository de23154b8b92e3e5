// A language's short code on a 32 x 32 badge in the primary colour.
import QtQuick
import QtQuick.Controls
import Glanceport.Kit

Rectangle {
    id: badge

    required property var kit
    required property string code
    property real size: 32

    implicitWidth: size
    implicitHeight: size
    radius: 10
    color: kit.theme.colors.primary
    Accessible.ignored: true

    LanguageBadgeText {
        id: type
        code: badge.code
        baseFont: badge.kit.theme.type.labelLarge
    }

    Label {
        objectName: "languageBadgeCode"
        anchors.centerIn: parent
        text: badge.code
        font: type.font
        lineHeight: 1.0
        color: badge.kit.theme.colors.onPrimary
    }
}
