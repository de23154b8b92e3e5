// The app presented: its icon, name, version and copyright, the maker's link, what it does,
// where it runs, and the licences, terms and privacy buttons, in one centred column. Embedded
// it is the wide home's tab; standalone a pushed page with an untitled bar and the backdrop.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Glanceport.App

Page {
    id: page

    required property var kit
    required property var viewModel
    property bool standalone: false
    // The root navigator that pushed the standalone page.
    property var navigator: null

    readonly property var padding4: {
        void page.kit.layout.windowWidth
        return page.kit.layout.centeredPadding(scroll.width, page.standalone ? 16 : 0, 16,
                                               page.standalone ? 0 : 16, 16)
    }

    objectName: "aboutPage"
    padding: 0
    background: Rectangle {
        color: page.standalone ? page.kit.theme.colors.surface : "transparent"
        GradientBackdrop {
            anchors.fill: parent
            visible: page.standalone
            kit: page.kit
        }
    }
    header: PinnedTopBar {
        objectName: "aboutTopBar"
        visible: page.standalone
        kit: page.kit
        showBack: true
        backLabel: page.kit.tr.close
        background: DecorativeBackground {
            kit: page.kit
        }
        onBack: page.navigator.pop()
    }

    component LinkButton: Button {
        flat: true
        Material.foreground: page.kit.theme.colors.primary
        focusPolicy: Qt.StrongFocus
        Accessible.name: text
        Accessible.onPressAction: clicked()
    }

    component Paragraph: Label {
        width: parent ? parent.width - 16 : 0
        x: 8
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font: page.kit.theme.type.bodyLarge
        lineHeight: 1.45
        color: page.kit.theme.colors.onSurfaceVariant
    }

    Flickable {
        id: scroll
        objectName: "aboutScroll"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight + page.padding4.top + page.padding4.bottom
        flickableDirection: Flickable.VerticalFlick
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            x: page.kit.rightToLeft ? page.padding4.right : page.padding4.left
            y: page.padding4.top
            width: scroll.width - page.padding4.left - page.padding4.right

            Image {
                objectName: "aboutAppIcon"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 256
                height: 256
                fillMode: Image.PreserveAspectFit
                source: page.viewModel.iconSource
                Accessible.role: Accessible.Graphic
                Accessible.name: page.viewModel.productName
            }
            Item { width: 1; height: 16 }
            Label {
                objectName: "aboutName"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: page.viewModel.productName
                font: page.kit.theme.type.headlineLarge
                color: page.kit.theme.colors.onSurface
            }
            Item { width: 1; height: 16 }
            Label {
                objectName: "aboutVersion"
                visible: text !== ""
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: page.viewModel.versionLine
                color: page.kit.theme.colors.onSurface
            }
            Label {
                objectName: "aboutCopyright"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: page.viewModel.copyright
                color: page.kit.theme.colors.onSurface
            }
            Item { width: 1; height: 8 }
            LinkButton {
                objectName: "aboutMakerLink"
                anchors.horizontalCenter: parent.horizontalCenter
                text: page.viewModel.makerHost
                onClicked: page.viewModel.openMakerSite()
            }
            Item { width: 1; height: 16 }
            Paragraph {
                objectName: "aboutDescription"
                text: page.viewModel.description
            }
            Item { width: 1; height: 16 }
            Paragraph {
                objectName: "aboutPlatforms"
                text: page.viewModel.platformLine
            }
            Item { width: 1; height: 32 }
            // A wrapping row whose every line is centred.
            Item {
                id: buttons
                readonly property var row: page.viewModel.centredRow(
                    [licenses.implicitWidth, terms.implicitWidth, privacy.implicitWidth],
                    Math.max(licenses.implicitHeight, terms.implicitHeight,
                             privacy.implicitHeight),
                    width, 4, page.kit.rightToLeft)
                width: parent.width
                height: row.height
                LinkButton {
                    id: licenses
                    objectName: "aboutLicenses"
                    x: buttons.row.x[0]
                    y: buttons.row.y[0]
                    text: page.viewModel.licensesLabel
                    onClicked: page.viewModel.openLicenses()
                }
                LinkButton {
                    id: terms
                    objectName: "aboutTerms"
                    x: buttons.row.x[1]
                    y: buttons.row.y[1]
                    text: page.viewModel.termsLabel
                    onClicked: page.viewModel.openTerms()
                }
                LinkButton {
                    id: privacy
                    objectName: "aboutPrivacy"
                    x: buttons.row.x[2]
                    y: buttons.row.y[2]
                    text: page.viewModel.privacyLabel
                    onClicked: page.viewModel.openPrivacy()
                }
            }
            Item { width: 1; height: 8 }
        }
    }
}
