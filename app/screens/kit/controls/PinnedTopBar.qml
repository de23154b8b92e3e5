// The 56 px bar (taller for a title on two lines) pinned at a page's top: transparent and flat,
// a back control on pushed pages or a menu control, an optional title, and the page's actions
// at the trailing end.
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
    // A leading menu control with this tooltip, where the page has one.
    property string menuLabel: ""
    default property alias actions: actionRow.data

    signal back()
    signal menu()

    // A title too long for one line takes a second, and the bar grows with it.
    implicitHeight: Math.max(56, titleLabel.implicitHeight + 8)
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
        IconButton {
            objectName: "topBarMenu"
            visible: !bar.showBack && bar.menuLabel !== ""
            kit: bar.kit
            iconName: "menu"
            tooltip: bar.menuLabel
            color: bar.kit.theme.colors.onSurface
            onClicked: bar.menu()
        }
        Label {
            id: titleLabel
            objectName: "topBarTitle"
            Layout.fillWidth: true
            Layout.leftMargin: bar.showBack || bar.menuLabel !== "" ? 4 : 12
            text: bar.title
            font: bar.kit.theme.type.titleLarge
            color: bar.kit.theme.colors.onSurface
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
        }
        RowLayout {
            id: actionRow
            spacing: 0
        }
    }
}
