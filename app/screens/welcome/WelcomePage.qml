// The welcome pages: a top bar with the language choice and the close button, the headline and
// subline, the carousel of the three cards with its page dots, and the bottom button ("Next",
// then "Get started"). The view binds its measures into the model and follows the model's
// carousel; every decision is the model's.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Glanceport.App

Item {
    id: page

    required property var viewModel
    required property var kit
    // The system's text scale (1 on desktops); the cards grow with it.
    property real textScale: 1

    // The centred column of the window, read again whenever the window changes.
    readonly property var layout: {
        kit.layout.windowWidth
        return kit.layout.centered(-1)
    }
    readonly property var metrics: viewModel.metrics
    readonly property var carousel: viewModel.carousel
    readonly property real scrollExtent: Math.max(0, scroll.contentHeight - scroll.height)

    Binding { target: page.metrics; property: "windowWidth"; value: page.kit.layout.windowWidth }
    Binding { target: page.metrics; property: "contentWidth"; value: page.layout.contentWidth }
    Binding { target: page.metrics; property: "typeScale"; value: page.kit.theme.type }
    Binding { target: page.metrics; property: "textScale"; value: page.textScale }
    Binding { target: page.carousel; property: "rightToLeft"; value: page.kit.rightToLeft }
    Binding { target: page.carousel; property: "scrollOffset"; value: scroll.contentY - scroll.originY }
    Binding { target: page.viewModel; property: "pointerOverCards"; value: cardsHover.hovered }
    Binding {
        target: scroll
        property: "contentY"
        value: scroll.originY + page.carousel.animatedScrollOffset
        when: page.carousel.scrollAnimating
        restoreMode: Binding.RestoreNone
    }

    // The pages cover the home: no click reaches it through them.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
    }

    Rectangle {
        anchors.fill: parent
        color: page.kit.theme.colors.surface
    }

    GradientBackdrop {
        anchors.fill: parent
        kit: page.kit
    }

    Flickable {
        id: scroll
        objectName: "welcomeScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            width: scroll.width

            Item {
                id: topBar
                objectName: "welcomeTopBar"
                width: parent.width
                height: 56

                DecorativeBackground {
                    anchors.fill: parent
                    kit: page.kit
                }
                LanguageButton {
                    anchors.left: parent.left
                    anchors.leftMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    kit: page.kit
                    choice: page.viewModel.languages
                }
                CloseIconButton {
                    objectName: "welcomeClose"
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    kit: page.kit
                    onPressedAction: page.viewModel.finishing ? null
                                                              : () => page.viewModel.finishWelcome()
                }
            }

            ColumnLayout {
                id: body
                readonly property real bottomPadding: bar.metrics.buttonHeight + bar.metrics.bottomPadding + 8

                width: parent.width
                height: Math.max(scroll.height - topBar.height, implicitHeight)
                spacing: 0

                Item { Layout.fillHeight: true }
                Label {
                    objectName: "welcomeHeadline"
                    Layout.fillWidth: true
                    Layout.leftMargin: page.layout.left + 24
                    Layout.rightMargin: page.layout.right + 24
                    text: page.viewModel.headline
                    font: page.metrics.headlineFont
                    color: page.kit.theme.colors.onSurface
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                Item { Layout.fillHeight: true }
                Label {
                    objectName: "welcomeSubline"
                    Layout.fillWidth: true
                    Layout.leftMargin: page.layout.left + 24
                    Layout.rightMargin: page.layout.right + 24
                    text: page.viewModel.subline
                    font: page.metrics.bodyFont
                    lineHeightMode: Text.FixedHeight
                    lineHeight: page.metrics.bodyLineHeight
                    color: page.kit.theme.colors.onSurfaceVariant
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                Item { Layout.fillHeight: true }
                Item {
                    id: cards
                    objectName: "welcomeCarousel"
                    Layout.fillWidth: true
                    Layout.preferredHeight: page.metrics.cardHeight

                    HoverHandler {
                        id: cardsHover
                        enabled: page.viewModel.desktopPointer
                    }
                    DragHandler {
                        target: null
                        yAxis.enabled: false
                        onActiveChanged: active ? page.carousel.beginDrag()
                                                : page.carousel.endDrag(centroid.velocity.x)
                        onTranslationChanged: if (active) page.carousel.dragTo(translation.x)
                    }
                    Repeater {
                        model: page.viewModel.pages
                        delegate: WelcomeFeatureCard {
                            required property var modelData
                            required property int index
                            objectName: "welcomeCard" + index
                            x: page.carousel.cardOffsets[index]
                            width: page.metrics.pageWidth
                            height: cards.height
                            kit: page.kit
                            feature: modelData
                            metrics: page.metrics
                        }
                    }
                }
                Item { Layout.fillHeight: true }
                Row {
                    objectName: "welcomeDots"
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 8
                    Repeater {
                        model: page.viewModel.pageCount
                        delegate: Rectangle {
                            required property int index
                            objectName: "welcomeDot" + index
                            width: page.viewModel.dotWidths[index]
                            height: 8
                            radius: 4
                            color: index === page.viewModel.currentPage
                                   ? page.kit.theme.colors.primary
                                   : Qt.alpha(page.kit.theme.colors.onSurfaceVariant, 0.3)
                            Behavior on width {
                                NumberAnimation { duration: page.viewModel.dotAnimationMillis; easing.type: Easing.Linear }
                            }
                            Behavior on color {
                                ColorAnimation { duration: page.viewModel.dotAnimationMillis; easing.type: Easing.Linear }
                            }
                        }
                    }
                }
                Item { Layout.fillHeight: true }
                Item { Layout.preferredHeight: body.bottomPadding }
            }
        }
    }

    // Wheel and trackpad steps: the page takes those that turn a card and leaves the others
    // to the scroll view below.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        enabled: page.viewModel.desktopPointer
        onWheel: wheel => wheel.accepted = page.viewModel.scrollSignal(wheel.pixelDelta,
                                                                       wheel.angleDelta,
                                                                       page.scrollExtent)
    }

    BottomActionBar {
        id: bar
        kit: page.kit
        layout: page.layout
        barColor: Qt.alpha(page.kit.theme.colors.surface, 0.96)
        label: page.viewModel.buttonLabel
        action: page.viewModel.buttonEnabled ? () => page.viewModel.pressButton() : null
        labelComponent: Item {
            implicitHeight: label.implicitHeight
            ProgressRing {
                objectName: "welcomeProgress"
                anchors.centerIn: parent
                visible: page.viewModel.finishing
                kit: page.kit
                size: 24
                strokeWidth: 3
                indeterminate: true
                color: page.kit.theme.dark ? page.kit.theme.colors.onPrimaryContainer
                                           : page.kit.theme.colors.onPrimary
                trackColor: "transparent"
            }
            Label {
                id: label
                objectName: page.viewModel.buttonKey
                anchors.fill: parent
                visible: !page.viewModel.finishing
                text: page.viewModel.buttonLabel
                font: bar.labelFont
                color: page.kit.theme.dark ? page.kit.theme.colors.onPrimaryContainer
                                           : page.kit.theme.colors.onPrimary
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                Behavior on text {
                    SequentialAnimation {
                        NumberAnimation { target: label; property: "opacity"; to: 0; duration: page.viewModel.labelFadeMillis / 2 }
                        PropertyAction {}
                        NumberAnimation { target: label; property: "opacity"; to: 1; duration: page.viewModel.labelFadeMillis / 2 }
                    }
                }
            }
        }
    }
}
