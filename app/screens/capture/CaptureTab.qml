// The capture tab: the mode bar, the header with the scan and filter buttons, the placeholder,
// the cards (this machine's last), and the hidden section behind "Show more". Pulling the list
// down at its top runs a scan. The cards are a list view's delegates: only those in sight (and
// a screen's worth around them) exist, so an office of a hundred devices costs a few cards.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Glanceport.App

ListView {
    id: tab

    required property var viewModel
    required property var kit
    // What floats over the tab's foot (the home's action button): the end of the content
    // scrolls clear of it.
    property real bottomClearance: 0

    objectName: "captureTab"
    clip: true
    boundsBehavior: Flickable.DragOverBounds
    ScrollBar.vertical: ScrollBar {}
    spacing: 12
    cacheBuffer: height
    // The cards take the keyboard focus themselves; the list only follows it.
    keyNavigationEnabled: false
    currentIndex: -1

    readonly property bool wide: kit.layout.windowWidth >= 700
    readonly property real sideMargin: wide || width >= 532 ? Math.max(0, (width - 500) / 2) : 0
    readonly property real columnX: sideMargin + (sideMargin > 0 ? 16 : 8)
    readonly property real columnWidth: width - 2 * columnX
    // How far the list is pulled down past its top.
    readonly property real pulled: originY - contentY

    Component.onCompleted: viewModel.started()
    onDragEnded: if (pulled > 40) viewModel.refresh()

    Connections {
        target: tab.viewModel
        function onChanged() { Qt.callLater(() => tab.viewModel.frameDone()) }
        function onScrollToEndRequested() { scrollToEnd.restart() }
    }

    NumberAnimation {
        id: scrollToEnd
        target: tab
        property: "contentY"
        to: Math.max(tab.originY, tab.originY + tab.contentHeight - tab.height)
        duration: 1000
        easing.type: Easing.Bezier
        easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
    }

    ProgressRing {
        // The pull-to-refresh indicator, settling 40 px down; it stays put while the list moves.
        parent: tab
        z: 2
        visible: tab.pulled > 0
        kit: tab.kit
        size: 32
        strokeWidth: 2.5
        indeterminate: tab.viewModel.scanning
        value: Math.min(1, tab.pulled / 40)
        anchors.horizontalCenter: parent.horizontalCenter
        y: Math.min(40, tab.pulled) - 36
    }

    header: Item {
        width: tab.width
        height: headerColumn.implicitHeight + headerColumn.y + tab.spacing

        ColumnLayout {
            id: headerColumn
            x: tab.columnX
            y: tab.wide ? 8 : 0
            width: tab.columnWidth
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
                // The list's spacing stands below it only while it shows.
                Layout.bottomMargin: tab.viewModel.placeholderShown ? 0 : -12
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
        }
    }

    model: viewModel.cardModel
    delegate: Item {
        id: row
        required property int index
        required property var entry
        width: tab.width
        height: card.implicitHeight

        DeviceCard {
            id: card
            objectName: "card_" + row.entry.key
            x: tab.columnX
            width: tab.columnWidth
            height: implicitHeight
            kit: tab.kit
            entry: row.entry
            onClicked: tab.viewModel.tapCard(false, row.index)
            onNextDisplay: tab.viewModel.nextDisplay(false, row.index)
            // A card reached by the keyboard comes into sight.
            onActiveFocusChanged: if (activeFocus) tab.positionViewAtIndex(row.index, ListView.Contain)
        }
    }

    footer: Item {
        width: tab.width
        height: footerColumn.implicitHeight + tab.bottomClearance + (tab.wide ? 8 : 0)

        ColumnLayout {
            id: footerColumn
            x: tab.columnX
            width: tab.columnWidth
            spacing: 12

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
}
