// The settings: four titled sections of rows. A tap anywhere on a row acts (a switch row
// toggles its setting); the theme row also has its three-button toggle and the accent row its
// swatch. Embedded it is the wide home's tab; standalone a pushed page with its own title bar
// and backdrop.
import QtQuick
import QtQuick.Controls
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
                                               page.standalone ? 0 : 16,
                                               8 + (page.standalone ? page.kit.layout.safeAreaBottom : 0))
    }

    objectName: "settingsPage"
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
        objectName: "settingsTopBar"
        visible: page.standalone
        kit: page.kit
        title: page.viewModel.title
        showBack: true
        backLabel: page.kit.tr.close
        background: DecorativeBackground {
            kit: page.kit
        }
        // Through the navigator, which ends the page's route with it.
        onBack: page.navigator.pop()
    }

    Component.onCompleted: page.viewModel.viewCompleted()

    component SettingsRow: KitItemDelegate {
        id: tile

        required property var entry
        readonly property bool isSwitch: entry.kind === "switch"
        readonly property var value: page.viewModel.values[entry.key] || ({subtitle: "", checked: false})

        objectName: "settingsRow_" + entry.key
        width: parent ? parent.width : 0
        leftPadding: 16
        rightPadding: 12
        topPadding: 8
        bottomPadding: 8
        focusPolicy: Qt.StrongFocus
        onClicked: page.viewModel.activate(entry.key)
        Accessible.role: isSwitch ? Accessible.CheckBox : Accessible.Button
        Accessible.name: entry.title
        Accessible.description: value.subtitle
        Accessible.checkable: isSwitch
        Accessible.checked: isSwitch && value.checked
        Accessible.onPressAction: page.viewModel.activate(entry.key)
        Accessible.onToggleAction: page.viewModel.activate(entry.key)

        FocusRing {
            kit: page.kit
            shown: tile.visualFocus
            shapeRadius: 8
            anchors.margins: 2
        }

        contentItem: RowLayout {
            spacing: 16
            Icon {
                kit: page.kit
                name: tile.entry.icon
                color: page.kit.theme.colors.onSurfaceVariant
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                // Both aligned to the leading edge, set so that they mirror: a subtitle of
                // its own direction (a device's name, a port) would stay at the left in a
                // right-to-left row.
                Label {
                    Layout.fillWidth: true
                    text: tile.entry.title
                    horizontalAlignment: Text.AlignLeft
                    font: page.kit.theme.type.bodyLarge
                    color: page.kit.theme.colors.onSurface
                    wrapMode: Text.Wrap
                }
                Label {
                    objectName: "settingsSubtitle_" + tile.entry.key
                    Layout.fillWidth: true
                    visible: tile.value.subtitle !== ""
                    text: tile.value.subtitle
                    horizontalAlignment: Text.AlignLeft
                    font: page.kit.theme.type.bodyMedium
                    color: page.kit.theme.colors.onSurfaceVariant
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            // Only the row's own trailing control is made.
            Loader {
                active: tile.isSwitch || tile.entry.kind === "theme" || tile.entry.kind === "accent"
                sourceComponent: tile.isSwitch ? switchControl
                                               : tile.entry.kind === "theme" ? themeToggle : swatch
            }
            Component {
                id: switchControl
                KitSwitch {
                    objectName: "settingsSwitch_" + tile.entry.key
                    // It shows the stored value; the press goes to the row, which stores the
                    // change.
                    checkable: false
                    checked: tile.value.checked
                    focusPolicy: Qt.NoFocus
                    onClicked: page.viewModel.activate(tile.entry.key)
                    Accessible.ignored: true
                }
            }
            Component {
                id: themeToggle
                Row {
                    objectName: "themeToggle"
                    Repeater {
                        model: ["lightMode", "autoMode", "darkMode"]
                        delegate: IconButton {
                            id: modeButton
                            required property string modelData
                            required property int index
                            objectName: "themeButton" + index
                            kit: page.kit
                            iconName: modelData
                            tooltip: page.viewModel.themeNames[index]
                            checked: page.viewModel.themeIndex === index
                            color: checked ? page.kit.theme.colors.onSecondaryContainer
                                           : page.kit.theme.colors.onSurfaceVariant
                            background: Rectangle {
                                anchors.fill: parent
                                anchors.margins: 4
                                radius: 20
                                color: modeButton.checked ? page.kit.theme.colors.secondaryContainer
                                                          : "transparent"
                                FocusRing {
                                    kit: page.kit
                                    shown: modeButton.visualFocus
                                    shapeRadius: 20
                                }
                            }
                            Accessible.role: Accessible.RadioButton
                            Accessible.checkable: true
                            Accessible.checked: checked
                            onClicked: page.viewModel.chooseTheme(index)
                        }
                    }
                }
            }
            Component {
                id: swatch
                Rectangle {
                    objectName: "accentSwatch"
                    implicitWidth: 48
                    implicitHeight: 48
                    radius: 24
                    color: page.viewModel.accentColor
                    border.width: 1
                    border.color: Qt.rgba(page.kit.theme.colors.outline.r,
                                          page.kit.theme.colors.outline.g,
                                          page.kit.theme.colors.outline.b, 0.3)
                    Accessible.ignored: true
                }
            }
        }
    }

    Flickable {
        id: scroll
        objectName: "settingsScroll"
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
            spacing: 16

            Repeater {
                model: page.viewModel.sections
                delegate: Rectangle {
                    id: card
                    required property var modelData
                    required property int index
                    objectName: "settingsSection" + index
                    width: column.width
                    height: cardColumn.implicitHeight + 24
                    radius: 16
                    color: "transparent"
                    border.width: 1
                    border.color: Qt.rgba(page.kit.theme.colors.primary.r,
                                          page.kit.theme.colors.primary.g,
                                          page.kit.theme.colors.primary.b, 0.2)

                    Column {
                        id: cardColumn
                        x: 0
                        y: 12
                        width: parent.width
                        spacing: 10
                        Label {
                            objectName: "settingsSectionTitle" + card.index
                            x: 16
                            width: parent.width - 32
                            text: card.modelData.title
                            font: page.kit.theme.type.titleMedium
                            color: page.kit.theme.colors.onSurface
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        Column {
                            width: parent.width
                            Repeater {
                                model: card.modelData.rows
                                delegate: SettingsRow {
                                    required property var modelData
                                    entry: modelData
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
