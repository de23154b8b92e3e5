// The page gradient over all the space it is given, behind a page's content.
import QtQuick
import Glanceport.Kit

DecorativeBackgroundPainter {
    required property var kit

    gradient: kit.theme.pageGradient
    canvasSize: Qt.size(width, height)
    rightToLeft: kit.rightToLeft
}
