/*
 * Has ImageMagick's convert draw a desktop-like PNG, then hands its pixels to an X server as the
 * root window's background. The public coroutine runs convert with the argument list built here,
 * loads the file, deletes it and passes the image on in a 32-bit format that the upload code
 * relies on. The X connection lives only for the upload, so all that stays behind is the
 * background on the display.
 */
#include "desktop_picture.h"

#include <QFile>
#include <QImage>
#include <QProcess>

#include <QCoro/QCoroProcess>

#include <xcb/xcb.h>

#include <algorithm>

namespace bench {

using namespace std::chrono_literals;

namespace {

// The layout of a 1920x1080 desktop, scaled to the size asked for.
QStringList convertArguments(int width, int height, const QString& path) {
    // The width alone sets the scale: at 3840 it is 2, so the 760x560 photo becomes 1520x1120 and
    // its place +60+80 becomes +120+160.
    const double s = width / 1920.0;
    const auto n = [s](double v) { return QString::number(qRound(v * s)); };
    QString text;
    for (int i = 1; i <= 40; ++i)
        text += QStringLiteral("Line %1: The quick brown fox jumps over the lazy dog 0123456789 "
                               "(){}[] lorem ipsum dolor sit amet\n")
                    .arg(i);
    // One picture drawn on another at a place: ( picture ) -geometry +x+y -composite.
    const auto layer = [](QStringList picture, const QString& at) {
        // The parentheses are arguments of their own and need no escaping, because QProcess starts
        // convert without a shell.
        return QStringList{QStringLiteral("(")} + picture +
               QStringList{QStringLiteral(")"), QStringLiteral("-geometry"), at,
                           QStringLiteral("-composite")};
    };
    const QString wallpaper = QStringLiteral("%1x%2").arg(width).arg(height);
    const QString photo = n(760) + 'x' + n(560);
    const QString page = n(1000) + 'x' + n(800);
    const QString panel = QString::number(width) + 'x' + n(36);
    // The seed comes before the plasma picture, which is random without it, so repeated runs draw
    // the same photo. Each layer covers the ones before it, which leaves the panel on top.
    return QStringList{QStringLiteral("-seed"), QStringLiteral("7"), QStringLiteral("-size"),
                       wallpaper, QStringLiteral("gradient:#2b5876-#4e4376")} +
           layer({QStringLiteral("-size"), photo, QStringLiteral("plasma:fractal"),
                  QStringLiteral("-blur"), QStringLiteral("0x1")},
                 '+' + n(60) + '+' + n(80)) +
           layer({QStringLiteral("-size"), page, QStringLiteral("xc:white"),
                  QStringLiteral("-fill"), QStringLiteral("black"), QStringLiteral("-pointsize"),
                  n(14), QStringLiteral("-annotate"), '+' + n(20) + '+' + n(30), text},
                 '+' + n(860) + '+' + n(140)) +
           layer({QStringLiteral("-size"), panel, QStringLiteral("gradient:#eeeeee-#cccccc")},
                 QStringLiteral("+0+0")) +
           QStringList{QStringLiteral("-depth"), QStringLiteral("8"), path};
}

// The picture as the root window's background pixmap, which the server keeps after this
// connection closes.
bool setRootBackground(const QString& display, const QImage& picture) {
    xcb_connection_t* c = xcb_connect(display.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        // xcb_connect returns an object even when it fails, and that object has to be released
        // too.
        xcb_disconnect(c);
        return false;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const auto w = uint16_t(picture.width()), h = uint16_t(picture.height());
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    // The pixmap takes the root's depth, since X refuses a background pixmap of another depth than
    // its window's.
    xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, w, h);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    // A strip at 3840 wide is 16 * 3840 * 4 = 245760 bytes, under the core protocol's 262140. A
    // height of 1080 ends with a strip of 8 rows.
    for (int y = 0; y < h; y += 16) { // in strips, below the request size limit
        const int rows = std::min(16, h - y);
        // RGB32 rows are exactly four bytes a pixel with no padding, so one pointer to row y
        // covers the whole strip.
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, w, uint16_t(rows), 0, int16_t(y), 0,
                      screen->root_depth, uint32_t(rows) * w * 4, picture.constScanLine(y));
    }
    xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
    // A new background is not painted by itself; clearing with zero width and height repaints the
    // whole root window.
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    xcb_free_gc(c, gc);
    xcb_free_pixmap(c, pixmap);
    // A round trip, so every request has reached the server before the connection closes.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // Read before the disconnect, which frees the connection object.
    const bool ok = !xcb_connection_has_error(c);
    xcb_disconnect(c);
    return ok;
}

} // namespace

QCoro::Task<bool> showDesktopPicture(QString display, int width, int height, QString folder,
                                     QString* error) {
    const QString path = folder + QStringLiteral("/desktop-%1x%2.png").arg(width).arg(height);
    QProcess convert;
    convert.start(QStringLiteral("convert"), convertArguments(width, height, path));
    auto process = qCoro(convert);
    if (!co_await process.waitForFinished(60s) || convert.exitStatus() != QProcess::NormalExit ||
        convert.exitCode() != 0) {
        *error = QStringLiteral("ImageMagick's convert did not draw the desktop picture: %1")
                     .arg(QString::fromLocal8Bit(convert.readAllStandardError()).trimmed());
        co_return false;
    }
    const QImage picture = QImage(path).convertToFormat(QImage::Format_RGB32);
    QFile::remove(path);
    // A file that could not be read gives a null image of size 0x0, so the size check also stops
    // that case before anything is sent to the server.
    if (picture.size() != QSize(width, height) || !setRootBackground(display, picture)) {
        *error = QStringLiteral("the desktop picture could not be shown on %1").arg(display);
        co_return false;
    }
    co_return true;
}

} // namespace bench
