// Prints the geometry of every screen the toolkit reports, in its order, one a line.

#include <QGuiApplication>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        std::printf("%d %d %d %d\n", g.x(), g.y(), g.width(), g.height());
    }
    return 0;
}
