// The approval page of a pairing request: who asks, "Advanced", "Approve" and "Decline".
// Compact when the height below its bar is under 550 px.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Glanceport.App

Page {
    id: page

    required property var viewModel
    required property var kit

    readonly property bool compact: viewModel.compactFor(height)

    objectName: "pairingRequestPage"
    background: Rectangle { color: page.kit.theme.colors.background }

    header: ToolBar {
        height: 56
        background: null
        IconButton {
            objectName: "pairingBack"
            // Anchored to the leading edge, which mirrors right to left (a bare x would not).
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            kit: page.kit
            iconName: "back"
            mirrorIcon: page.kit.rightToLeft
            tooltip: page.kit.tr.close
            onClicked: page.viewModel.decline()
        }
    }

    component FilledButton: Button {
        id: filled
        required property string iconName
        required property color fill
        Accessible.name: text
        implicitWidth: page.compact ? 200 : 280
        implicitHeight: page.compact ? 70 : 100
        // The drawn pill is the whole height: the style's insets would take 6 px off each side.
        topInset: 0
        bottomInset: 0
        focusPolicy: Qt.StrongFocus
        Accessible.onPressAction: filled.clicked()
        font: page.compact ? page.kit.theme.type.titleMedium : page.kit.theme.type.titleLarge
        background: Rectangle {
            radius: height / 2
            color: filled.fill
            opacity: filled.down ? 0.85 : 1
            FocusRing {
                kit: page.kit
                shown: filled.visualFocus
                shapeRadius: parent.radius
            }
        }
        contentItem: RowLayout {
            spacing: 12
            Item { Layout.fillWidth: true }
            Icon {
                kit: page.kit
                name: filled.iconName
                size: page.compact ? 28 : 40
                color: "white"
            }
            Label {
                text: filled.text
                font: filled.font
                color: "white"
            }
            Item { Layout.fillWidth: true }
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, content.implicitHeight)
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: content
            objectName: page.compact ? "pairingCompact" : "pairingLarge"
            width: Math.min(parent.width - 32, 500)
            x: (parent.width - width) / 2
            height: Math.max(implicitHeight, page.height - 56)
            spacing: 0

            Label {
                Layout.fillWidth: true
                text: page.kit.tr.pairThisDevice
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font: page.compact ? page.kit.theme.type.titleMedium : page.kit.theme.type.titleLarge
                color: page.kit.theme.colors.onBackground
            }
            Item { Layout.fillHeight: true }
            Item { Layout.preferredHeight: page.compact ? 8 : 16 }
            Icon {
                objectName: "pairingDeviceIcon"
                Layout.alignment: Qt.AlignHCenter
                kit: page.kit
                name: page.viewModel.iconName
                size: page.compact ? 80 : 140
                color: page.kit.theme.colors.primary
            }
            Label {
                objectName: "pairingDeviceName"
                Layout.fillWidth: true
                text: page.viewModel.name
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font: page.kit.theme.type.headlineSmall
                color: page.kit.theme.colors.onBackground
            }
            Label {
                Layout.fillWidth: true
                text: page.viewModel.address
                horizontalAlignment: Text.AlignHCenter
                color: page.kit.theme.colors.onSurfaceVariant
            }
            Item { Layout.preferredHeight: 16 }
            Item { Layout.fillHeight: true }
            Button {
                id: advanced
                objectName: "pairingAdvanced"
                Layout.alignment: Qt.AlignHCenter
                flat: true
                text: page.kit.tr.advanced
                Accessible.name: text
                onClicked: page.viewModel.advanced()
                contentItem: RowLayout {
                    spacing: 8
                    Icon {
                        kit: page.kit
                        name: "settings"
                        size: 18
                        color: page.kit.theme.colors.primary
                    }
                    Label {
                        text: advanced.text
                        font: advanced.font
                        color: page.kit.theme.colors.primary
                    }
                }
            }
            Item { Layout.preferredHeight: 16 }
            FilledButton {
                objectName: "pairingApprove"
                Layout.alignment: Qt.AlignHCenter
                text: page.kit.tr.approve
                iconName: "check"
                fill: "#2e7d32"
                onClicked: page.viewModel.approve()
            }
            Item { Layout.preferredHeight: 16 }
            FilledButton {
                objectName: "pairingDecline"
                Layout.alignment: Qt.AlignHCenter
                text: page.kit.tr.decline
                iconName: "close"
                fill: "#c62828"
                onClicked: page.viewModel.decline()
            }
            Item { Layout.preferredHeight: 16 + page.kit.layout.safeAreaBottom }
        }
    }
}
