// One line of white text over the image, with a dark shadow; elided at its end.
import QtQuick
import QtQuick.Controls

Label {
    id: label

    elide: Text.ElideRight
    maximumLineCount: 1
    style: Text.Raised
    styleColor: Qt.rgba(0, 0, 0, 0.54)
}
