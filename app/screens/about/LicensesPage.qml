// "Licenses": the components the app uses, and the full licence of the one opened. The back
// control returns from a licence to the list, and from the list closes the page.
import QtQuick
import QtQuick.Controls
import Glanceport.App

Page {
    id: page

    required property var kit
    required property var viewModel
    property var navigator: null

    objectName: "licensesPage"
    padding: 0
    background: Rectangle {
        color: page.kit.theme.colors.surface
        GradientBackdrop {
            anchors.fill: parent
            kit: page.kit
        }
    }
    header: PinnedTopBar {
        kit: page.kit
        title: page.viewModel.selectedName
        showBack: true
        backLabel: page.kit.tr.close
        background: DecorativeBackground {
            kit: page.kit
        }
        onBack: page.viewModel.back()
    }

    LimitedWidthScrollView {
        objectName: "licenseList"
        anchors.fill: parent
        visible: page.viewModel.selected < 0
        kit: page.kit
        Repeater {
            model: page.viewModel.names
            delegate: KitItemDelegate {
                required property string modelData
                required property int index
                objectName: "license" + index
                width: parent ? parent.width : 0
                text: modelData
                focusPolicy: Qt.StrongFocus
                onClicked: page.viewModel.select(index)
                Accessible.name: modelData
                Accessible.onPressAction: page.viewModel.select(index)
                FocusRing {
                    kit: page.kit
                    shown: parent.visualFocus
                    shapeRadius: 4
                    anchors.margins: 2
                }
            }
        }
    }

    LimitedWidthScrollView {
        objectName: "licenseTextView"
        anchors.fill: parent
        visible: page.viewModel.selected >= 0
        kit: page.kit
        TextEdit {
            objectName: "licenseText"
            width: parent ? parent.width : 0
            text: page.viewModel.selectedText
            readOnly: true
            selectByMouse: true
            wrapMode: Text.Wrap
            color: page.kit.theme.colors.onSurface
            font.family: "monospace"
            font.pixelSize: 12
            Accessible.name: page.viewModel.selectedName
        }
    }
}
