// A sheet's panel: the centred title and subtitle above the child, on a background with
// rounded top corners, at most maxWidth wide and centred.
import QtQuick
import QtQuick.Controls

Item {
    id: panel

    required property var kit
    property string title
    property string subtitle
    property color titleColor: kit.theme.colors.onSurface
    property color background: kit.theme.colors.surfaceContainer
    property var padding: ({left: 16, top: 16, right: 16, bottom: 16})
    property real maxWidth: 640
    property real radius: 24
    default property alias child: body.data

    readonly property bool hasHeader: title !== "" || subtitle !== ""

    width: Math.min(maxWidth, parent ? parent.width : maxWidth)
    implicitHeight: column.implicitHeight + padding.bottom + kit.layout.safeAreaBottom
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined

    // Taps on the panel stay on it.
    MouseArea {
        anchors.fill: parent
    }

    // Rounded top corners only: the lower half's corners are covered square.
    Rectangle {
        anchors.fill: parent
        radius: panel.radius
        color: panel.background
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Math.min(parent.height, panel.radius)
        color: panel.background
    }

    Column {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        spacing: 0

        Column {
            visible: panel.hasHeader
            width: parent.width
            topPadding: panel.padding.top
            leftPadding: panel.padding.left
            rightPadding: panel.padding.right
            spacing: 8

            Label {
                objectName: "sheetTitle"
                width: parent.width - panel.padding.left - panel.padding.right
                visible: panel.title !== ""
                text: panel.title
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.family: panel.kit.theme.type.headlineSmall.family
                font.pixelSize: panel.kit.theme.type.headlineSmall.pixelSize
                font.weight: Font.Bold
                color: panel.titleColor
            }
            Label {
                objectName: "sheetSubtitle"
                width: parent.width - panel.padding.left - panel.padding.right
                visible: panel.subtitle !== ""
                text: panel.subtitle
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font: panel.kit.theme.type.bodyLarge
                color: panel.titleColor
            }
        }

        Item {
            id: bodyFrame
            width: parent.width
            implicitHeight: body.childrenRect.height + (panel.hasHeader ? 16 : panel.padding.top)
            Behavior on implicitHeight { NumberAnimation { duration: 200 } }

            Item {
                id: body
                x: panel.padding.left
                y: panel.hasHeader ? 16 : panel.padding.top
                width: parent.width - panel.padding.left - panel.padding.right
                height: childrenRect.height
            }
        }
    }
}
