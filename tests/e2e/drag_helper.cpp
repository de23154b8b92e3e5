// Another program on an instance's desktop, for the drag-and-drop tests: a window titled
// "DragHelper" whose left half takes drops and prints "DROPPED <uri>" for each file URI they
// carry, and whose right half starts a copy drag of the folder named on the command line when
// the pointer is pressed and moved over it. It prints "READY" once shown.

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class HelperWindow : public QWidget {
public:
    explicit HelperWindow(QString folder) : m_folder(std::move(folder)) {
        setWindowTitle(QStringLiteral("DragHelper"));
        setAcceptDrops(true);
        resize(400, 300);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, width() / 2, height()), QColor(0xdd, 0xee, 0xff));
        painter.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()),
                         QColor(0xff, 0xee, 0xcc));
    }
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (event->mimeData()->hasUrls() && event->position().x() < width() / 2)
            event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (event->position().x() < width() / 2)
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void dropEvent(QDropEvent* event) override {
        for (const QUrl& url : event->mimeData()->urls())
            std::printf("DROPPED %s\n", url.toString().toUtf8().constData());
        std::fflush(stdout);
        event->acceptProposedAction();
    }
    void mousePressEvent(QMouseEvent* event) override {
        m_pressedAt = event->position().toPoint();
        m_pressed = m_pressedAt.x() >= width() / 2;
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!m_pressed || (event->position().toPoint() - m_pressedAt).manhattanLength() <
                              QApplication::startDragDistance())
            return;
        m_pressed = false;
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(m_folder)});
        drag->setMimeData(mime);
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::printf("DRAG ENDED %d\n", int(action));
        std::fflush(stdout);
    }
    void mouseReleaseEvent(QMouseEvent*) override { m_pressed = false; }
    void showEvent(QShowEvent*) override {
        QTimer::singleShot(0, this, [] {
            std::printf("READY\n");
            std::fflush(stdout);
        });
    }

private:
    QString m_folder;
    QPoint m_pressedAt;
    bool m_pressed = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    HelperWindow window(arguments.value(1));
    window.move(arguments.value(2).toInt(), arguments.value(3).toInt());
    window.show();
    return app.exec();
}
