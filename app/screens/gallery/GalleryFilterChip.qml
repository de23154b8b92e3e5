// One source chip: a choice chip without check mark, with the icon of the source's device type
// when it has one; its label comes cut to length from the view model.
import QtQuick
import QtQuick.Controls
import Glanceport.App

ChoiceChip {
    id: chip

    required property string label
    property string iconName: ""
    property bool selected: false

    text: label
    checkable: false
    checked: selected
    implicitWidth: Math.min(content.implicitWidth + leftPadding + rightPadding, 280)
    implicitHeight: Math.max(32, content.implicitHeight + 12)
    leftPadding: iconName === "" ? 16 : 8
    Accessible.onPressAction: chip.clicked()

    contentItem: Row {
        id: content
        spacing: 4
        Icon {
            visible: chip.iconName !== ""
            kit: chip.kit
            name: chip.iconName === "" ? "devices" : chip.iconName
            size: 20
            color: chip.kit.theme.colors.onSurface
            anchors.verticalCenter: parent.verticalCenter
        }
        Label {
            width: Math.min(implicitWidth, 280 - chip.leftPadding - chip.rightPadding
                            - (chip.iconName === "" ? 0 : 24))
            text: chip.label
            font: chip.kit.theme.type.labelLarge
            color: chip.checked ? chip.kit.theme.colors.onSecondaryContainer
                                : chip.kit.theme.colors.onSurfaceVariant
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
