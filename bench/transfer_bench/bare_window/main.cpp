// The memory anchor: a bare Qt Quick Controls Material window with one page and nothing else.
// Prints "first frame" once its window has drawn, then runs until it is ended.

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &app,
                     [](QObject* object, const QUrl&) {
                         auto* window = qobject_cast<QQuickWindow*>(object);
                         if (!window) {
                             std::printf("no window\n");
                             QCoreApplication::exit(1);
                             return;
                         }
                         QObject::connect(
                             window, &QQuickWindow::frameSwapped, window,
                             [] {
                                 std::printf("first frame\n");
                                 std::fflush(stdout);
                             },
                             Qt::SingleShotConnection);
                     });
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/BareWindow/Main.qml")));
    return app.exec();
}
