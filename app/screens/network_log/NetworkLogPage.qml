// "Network Log & Info": the log lines with "Copy" and "Clear", and this machine's description
// with "Copy" and "Reset", on two icon tabs.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Glanceport.App

Page {
    id: page

    required property var kit
    required property var navigator
    required property var viewModel

    objectName: "networkLogPage"
    background: Rectangle { color: page.kit.theme.colors.surface }

    header: Column {
        PinnedTopBar {
            width: parent.width
            kit: page.kit
            title: page.kit.tr.networkLogTitle
            showBack: true
            backLabel: page.kit.tr.close
            onBack: page.navigator.pop()
        }
        TabBar {
            id: tabs
            objectName: "networkLogTabs"
            width: parent.width
            background: null
            TabButton {
                objectName: "logTab"
                text: page.kit.glyph("history")
                font.family: page.kit.iconFamily
                font.pixelSize: 24
                Accessible.name: page.kit.tr.networkLogTitle
                Accessible.onPressAction: clicked()
                ToolTip.visible: hovered || visualFocus
                ToolTip.text: Accessible.name
            }
            TabButton {
                objectName: "infoTab"
                text: page.kit.glyph("info")
                font.family: page.kit.iconFamily
                font.pixelSize: 24
                Accessible.name: page.kit.tr.systemInfo
                Accessible.onPressAction: clicked()
                ToolTip.visible: hovered || visualFocus
                ToolTip.text: Accessible.name
            }
        }
    }

    component LabelValueRow: Column {
        required property string label
        required property string value
        width: parent ? parent.width : 0
        Item { width: 1; height: 20 }
        Label {
            width: parent.width
            text: parent.label
            font.bold: true
            color: page.kit.theme.colors.onSurface
        }
        TextEdit {
            width: parent.width
            text: parent.value
            readOnly: true
            selectByMouse: true
            wrapMode: Text.Wrap
            color: page.kit.theme.colors.onSurface
            font: page.kit.theme.type.bodyMedium
            Accessible.name: parent.label
        }
    }

    component WrappingButton: Button {
        Accessible.name: text
        Accessible.onPressAction: clicked()
    }

    StackLayout {
        anchors.fill: parent
        currentIndex: tabs.currentIndex

        LimitedWidthScrollView {
            objectName: "logView"
            kit: page.kit
            // The gaps are the page's own (20 around the lines, 10 at the end).
            spacing: 0
            Item { width: 1; height: 20 }
            Repeater {
                objectName: "logLines"
                model: page.viewModel.lines
                delegate: Text {
                    required property string rich
                    required property string line
                    required property int index
                    objectName: "logLine" + index
                    width: parent ? parent.width : 0
                    textFormat: Text.RichText
                    wrapMode: Text.Wrap
                    color: page.kit.theme.colors.onSurface
                    font: page.kit.theme.type.bodyMedium
                    text: rich
                    Accessible.name: line
                }
            }
            Label {
                objectName: "logEmpty"
                visible: page.viewModel.empty
                topPadding: 20
                bottomPadding: 20
                text: page.kit.tr.diagnosticsEmpty
                color: page.kit.theme.colors.onSurfaceVariant
            }
            Item { width: 1; height: 20 }
            Flow {
                width: parent.width
                spacing: 10
                WrappingButton {
                    objectName: "copyLog"
                    text: page.kit.tr.copy
                    enabled: !page.viewModel.empty
                    onClicked: page.viewModel.copyNetworkLog()
                }
                WrappingButton {
                    objectName: "clearLog"
                    text: page.kit.tr.clear
                    enabled: !page.viewModel.empty
                    onClicked: page.viewModel.clearLog()
                }
            }
            Item { width: 1; height: 10 }
        }

        LimitedWidthScrollView {
            objectName: "infoView"
            kit: page.kit
            spacing: 0
            LabelValueRow { objectName: "infoDeviceName"; label: page.kit.tr.deviceName; value: page.viewModel.deviceName }
            LabelValueRow { objectName: "infoIp"; label: page.kit.tr.ip; value: page.viewModel.ipText }
            LabelValueRow { objectName: "infoPort"; label: page.kit.tr.diagnosticsPort; value: page.viewModel.portText }
            LabelValueRow { objectName: "infoOs"; label: page.kit.tr.os; value: page.viewModel.osText }
            LabelValueRow { objectName: "infoCommandLine"; label: page.kit.tr.commandLine; value: page.viewModel.commandLine }
            LabelValueRow { objectName: "infoSystem"; label: page.kit.tr.systemInfo; value: page.viewModel.systemInfo }
            LabelValueRow { objectName: "infoDisplays"; label: page.kit.tr.displays; value: page.viewModel.displays }
            LabelValueRow { objectName: "infoSettings"; label: page.kit.tr.settings; value: page.viewModel.settingsText }
            Item { width: 1; height: 20 }
            Flow {
                width: parent.width
                spacing: 10
                WrappingButton {
                    objectName: "copyInfo"
                    text: page.kit.tr.copy
                    onClicked: page.viewModel.copySystemInfo()
                }
                WrappingButton {
                    objectName: "resetAll"
                    text: page.kit.tr.reset
                    onClicked: page.viewModel.reset()
                }
            }
            Item { width: 1; height: 10 }
        }
    }
}
