// The 56 px bar pinned at a page's top: transparent and flat, a back control on pushed pages,
// an optional title, and the page's actions at the trailing end.
import QtQuick
import Glanceport.App
import QtQuick.Controls
import QtQuick.Layouts

ToolBar {
    id: bar

    required property var kit
    property string title: ""
    property bool showBack: false
    property string backLabel: ""
    default property alias actions: actionRow.data

    signal back()

    implicitHeight: 56
    background: null
    leftPadding: 4
    rightPadding: 4

    RowLayout {
        anchors.fill: parent
        spacing: 0

        IconButton {
            objectName: "topBarBack"
            visible: bar.showBack
            kit: bar.kit
            iconName: "back"
            tooltip: bar.backLabel
            color: bar.kit.theme.colors.onSurface
            // The arrow points back along the reading direction.
            mirrorIcon: bar.kit.rightToLeft
            onClicked: bar.back()
        }
        Label {
            objectName: "topBarTitle"
            Layout.fillWidth: true
            Layout.leftMargin: bar.showBack ? 4 : 12
            text: bar.title
            font: bar.kit.theme.type.titleLarge
            color: bar.kit.theme.colors.onSurface
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
        }
        RowLayout {
            id: actionRow
            spacing: 0
        }
    }
}
