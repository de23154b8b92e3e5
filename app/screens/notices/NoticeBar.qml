// The notice host's bar over the pages: fixed at the bottom edge, or floating at its margin,
// above the bottom controls of the page shown.
// Dragging it far enough sends it away in the directions its host allows.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Glanceport.App

Item {
    id: bar

    required property var host
    required property var kit
    // The height at the bottom of the shown page that its own floating controls take (a bottom
    // navigation bar, an action button): the notice sits above them, as a snackbar does.
    property real bottomClearance: 0

    anchors.fill: parent

    Item {
        id: frame
        objectName: "noticeFrame"
        visible: bar.host.shown
        x: bar.host.marginLeft
        width: bar.width - bar.host.marginLeft - bar.host.marginRight
        height: Math.max(48, row.implicitHeight + 16)
        y: bar.height - height - bar.host.marginBottom - bar.bottomClearance

        Rectangle {
            id: notice
            objectName: "notice"
            width: parent.width
            height: parent.height
            radius: bar.host.floating ? 4 : 0
            color: bar.kit.theme.colors[bar.host.backgroundRole]
            Accessible.role: Accessible.AlertMessage
            Accessible.name: bar.host.message

            DragHandler {
                id: swipe
                objectName: "noticeSwipe"
                target: notice
                xAxis.enabled: false
                onActiveChanged: {
                    if (!active) {
                        bar.host.swipeEnded(notice.y, notice.height)
                        notice.y = 0
                    }
                }
            }

            Row {
                id: row
                anchors.verticalCenter: parent.verticalCenter
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 16
                anchors.rightMargin: 8
                spacing: 10

                Icon {
                    kit: bar.kit
                    name: bar.host.icon
                    color: bar.kit.theme.colors[bar.host.textRole]
                    anchors.verticalCenter: parent.verticalCenter
                }

                Label {
                    objectName: "noticeMessage"
                    width: row.width - 34 - (action.visible ? action.width + 10 : 0)
                           - (closeButton.visible ? closeButton.width + 10 : 0)
                    anchors.verticalCenter: parent.verticalCenter
                    text: bar.host.message
                    wrapMode: Text.Wrap
                    color: bar.kit.theme.colors[bar.host.textRole]
                    font.pixelSize: 14
                }

                Button {
                    id: action
                    objectName: "noticeAction"
                    visible: bar.host.hasAction
                    flat: true
                    text: bar.host.actionLabel
                    Accessible.name: bar.host.actionLabel
                    Material.foreground: bar.kit.theme.colors.inversePrimary
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: bar.host.runAction()
                }

                IconButton {
                    id: closeButton
                    objectName: "noticeClose"
                    kit: bar.kit
                    visible: bar.host.showCloseIcon
                    iconName: "close"
                    tooltip: bar.kit.tr.close
                    color: bar.kit.theme.colors[bar.host.textRole]
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: bar.host.close()
                }
            }
        }
    }
}
