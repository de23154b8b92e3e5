// The home view until the home shell exists: the capture tab and the devices tab's slot,
// switched by two buttons, and "Quick Options". Before its model is set (a root without
// screens) it shows the app's name on its background.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Glanceport.App

Page {
    id: page

    required property var viewModel
    required property var kit
    // The home's model (HomeViewModel), set once the screens are composed.
    property var home: null
    // Makes the devices tab's models and opens the add-device dialog (DevicesTabs); the tab is
    // made in the devices slot while its button is chosen, with a model of its own.
    property var devicesTabs: null

    objectName: "homePlaceholder"
    background: Rectangle {
        color: page.viewModel.colors.background
    }

    Column {
        visible: page.home === null
        anchors.centerIn: parent
        spacing: 16

        Label {
            objectName: "homeTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.viewModel.title
            font.pixelSize: 32
            color: page.viewModel.colors.primary
        }

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 160
            height: 6
            radius: 3
            color: page.viewModel.colors.primaryContainer
        }
    }

    ColumnLayout {
        visible: page.home !== null
        anchors.fill: parent
        spacing: 0

        Label {
            objectName: "homeHeaderTitle"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            text: page.viewModel.title
            font: page.kit.theme.type.titleLarge
            color: page.viewModel.colors.primary
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 4
            spacing: 8
            Button {
                objectName: "captureTabButton"
                text: page.kit.tr.captureTab
                Accessible.name: text
                highlighted: page.home && page.home.currentTab === "capture"
                onClicked: page.home.showTab("capture")
            }
            Button {
                objectName: "devicesTabButton"
                text: page.kit.tr.devices
                Accessible.name: text
                highlighted: page.home && page.home.currentTab === "devices"
                onClicked: page.home.showTab("devices")
            }
        }

        Loader {
            objectName: "captureTabSlot"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: page.home && page.home.currentTab === "capture"
            active: page.home !== null
            sourceComponent: CaptureTab {
                viewModel: page.home.captureTab
                kit: page.kit
            }
        }

        Loader {
            objectName: "devicesTabSlot"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: page.home && page.home.currentTab === "devices"
            active: visible && page.devicesTabs !== null
            sourceComponent: DevicesTab {
                id: devicesTabView
                kit: page.kit
                viewModel: page.devicesTabs.create(devicesTabView)
            }
        }
    }

    ExtendedFab {
        objectName: "quickOptionsButton"
        visible: page.home !== null && page.home.currentTab === "capture"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        kit: page.kit
        iconName: "tune"
        text: page.kit.tr.quickOptions
        onClicked: page.home.openQuickOptions()
    }

    ExtendedFab {
        objectName: "addDeviceButton"
        visible: page.home !== null && page.devicesTabs !== null
                 && page.home.currentTab === "devices"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        kit: page.kit
        iconName: "add"
        text: page.kit.tr.add
        onClicked: page.devicesTabs.addDevice()
    }
}
