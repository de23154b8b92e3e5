// The capture tab: the mode bar, the header with the scan and filter buttons, the placeholder,
// the cards (this machine's last), and the hidden section behind "Show more". Pulling the list
// down at its top runs a scan.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Glanceport.App

Flickable {
    id: tab

    required property var viewModel
    required property var kit
    // What floats over the tab's foot (the home's action button): the end of the content
    // scrolls clear of it.
    property real bottomClearance: 0

    objectName: "captureTab"
    clip: true
    contentWidth: width
    contentHeight: column.implicitHeight + column.y * 2 + bottomClearance
    boundsBehavior: Flickable.DragOverBounds
    ScrollBar.vertical: ScrollBar {}

    readonly property bool wide: kit.layout.windowWidth >= 700
    readonly property real sideMargin: wide || width >= 532 ? Math.max(0, (width - 500) / 2) : 0

    Component.onCompleted: viewModel.started()
    onDragEnded: if (contentY < -40) viewModel.refresh()

    Connections {
        target: tab.viewModel
        function onChanged() { Qt.callLater(() => tab.viewModel.frameDone()) }
        function onScrollToEndRequested() { scrollToEnd.restart() }
    }

    NumberAnimation {
        id: scrollToEnd
        target: tab
        property: "contentY"
        to: Math.max(0, tab.contentHeight - tab.height)
        duration: 1000
        easing.type: Easing.Bezier
        easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
    }

    ProgressRing {
        // The pull-to-refresh indicator, settling 40 px down.
        visible: tab.contentY < 0
        kit: tab.kit
        size: 32
        strokeWidth: 2.5
        indeterminate: tab.viewModel.scanning
        value: Math.min(1, -tab.contentY / 40)
        anchors.horizontalCenter: parent.horizontalCenter
        y: Math.min(40, -tab.contentY) - 36
    }

    ColumnLayout {
        id: column
        x: tab.sideMargin + (tab.sideMargin > 0 ? 16 : 8)
        y: tab.wide ? 8 : 0
        width: tab.width - 2 * x
        spacing: 12

        CaptureModeBar {
            objectName: "captureModeBar"
            Layout.alignment: Qt.AlignHCenter
            kit: tab.kit
            current: tab.viewModel.captureMode
            onSelected: mode => tab.viewModel.selectMode(mode)
        }

        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: tab.kit.tr.nearbyDevices
                font: tab.kit.theme.type.titleMedium
                color: tab.kit.theme.colors.onSurface
            }
            ScanButton {
                objectName: "scanButton"
                kit: tab.kit
                scanning: tab.viewModel.scanning
                onClicked: tab.viewModel.refresh()
            }
            DeviceFilterMenu {
                kit: tab.kit
                entries: tab.viewModel.filterEntries
                onToggled: type => tab.viewModel.toggleFilter(type)
            }
        }

        Item {
            // The placeholder slot: sized and faded in and out.
            objectName: "placeholderSlot"
            Layout.fillWidth: true
            Layout.preferredHeight: tab.viewModel.placeholderShown ? skeleton.implicitHeight : 0
            opacity: tab.viewModel.placeholderShown ? 1 : 0
            clip: true
            Behavior on Layout.preferredHeight {
                NumberAnimation { duration: tab.viewModel.placeholderDuration }
            }
            Behavior on opacity { NumberAnimation { duration: tab.viewModel.placeholderDuration } }
            SkeletonDeviceCard {
                id: skeleton
                objectName: "skeletonCard"
                width: parent.width
                kit: tab.kit
                shimmer: tab.viewModel.scanning
            }
        }

        Repeater {
            model: tab.viewModel.cardModel
            delegate: DeviceCard {
                required property int index
                objectName: "card_" + entry.key
                Layout.fillWidth: true
                kit: tab.kit
                onClicked: tab.viewModel.tapCard(false, index)
                onNextDisplay: tab.viewModel.nextDisplay(false, index)
            }
        }

        IconButton {
            objectName: "expandButton"
            Layout.alignment: Qt.AlignHCenter
            kit: tab.kit
            iconName: tab.viewModel.showHidden ? "collapse" : "expand"
            tooltip: tab.viewModel.showHidden ? tab.kit.tr.showLess : tab.kit.tr.showMore
            onClicked: tab.viewModel.toggleHidden()
        }

        ColumnLayout {
            objectName: "hiddenSection"
            Layout.fillWidth: true
            Layout.topMargin: 10
            visible: opacity > 0
            opacity: tab.viewModel.showHidden ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 500 } }
            spacing: 12

            Repeater {
                model: tab.viewModel.hiddenCardModel
                delegate: DeviceCard {
                    required property int index
                    objectName: "hiddenCard_" + entry.key
                    Layout.fillWidth: true
                    kit: tab.kit
                    onClicked: tab.viewModel.tapCard(true, index)
                    onNextDisplay: tab.viewModel.nextDisplay(true, index)
                }
            }
            Label {
                Layout.fillWidth: true
                text: tab.kit.tr.desktopDevicesOnlyHint
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                lineHeight: 1.6
                color: tab.kit.theme.colors.onSurfaceVariant
            }
            Button {
                objectName: "needHelpButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 10
                flat: true
                text: tab.kit.tr.needHelp
                Accessible.name: text
                onClicked: tab.viewModel.openHelp()
            }
        }
    }
}
