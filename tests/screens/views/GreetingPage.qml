// A page whose text comes from its view model and the kit's texts.
import QtQuick
import QtQuick.Controls

Label {
    required property var viewModel
    required property var kit
    required property string suffix

    objectName: "greeting"
    text: viewModel.greeting + " " + kit.tr.settings + suffix
}
