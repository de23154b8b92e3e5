#include "x11_grabber.h"

#include <QPainter>

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

template <class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <class T> Reply<T> own(T* reply) {
    return Reply<T>(reply, &std::free);
}

std::vector<xcb_screen_t*> screens(xcb_connection_t* c) {
    std::vector<xcb_screen_t*> all;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it))
        all.push_back(it.data);
    return all;
}

bool hasMonitors(xcb_connection_t* c) {
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, &xcb_randr_id);
    if (!data || !data->present)
        return false;
    auto version = own(xcb_randr_query_version_reply(
        c, xcb_randr_query_version(c, XCB_RANDR_MAJOR_VERSION, XCB_RANDR_MINOR_VERSION), nullptr));
    return version && (version->major_version > 1 ||
                       (version->major_version == 1 && version->minor_version >= 5));
}

// The active monitors of one screen, the primary one first; the whole screen without RandR.
// A monitor that lies outside the screen keeps its place with an empty area: the toolkit lists
// it too, and the app numbers displays by the toolkit's list.
std::vector<X11Grabber::Display> screenDisplays(xcb_connection_t* c, xcb_screen_t* screen,
                                                bool monitors) {
    std::vector<X11Grabber::Display> result;
    const QRect whole(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    if (monitors) {
        auto reply = own(
            xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, screen->root, 1), nullptr));
        if (reply) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
                 xcb_randr_monitor_info_next(&it)) {
                const QRect rect(it.data->x, it.data->y, it.data->width, it.data->height);
                X11Grabber::Display display{screen->root, rect.intersected(whole)};
                if (display.rect.isEmpty())
                    display.rect = QRect();
                if (it.data->primary)
                    result.insert(result.begin(), display);
                else
                    result.push_back(display);
            }
        }
    }
    if (result.empty())
        result.push_back({screen->root, whole});
    return result;
}

} // namespace

X11Grabber::X11Grabber() {
    m_connection = xcb_connect(nullptr, &m_defaultScreen);
}

X11Grabber::~X11Grabber() {
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool X11Grabber::isConnected() const {
    return m_connection && !xcb_connection_has_error(m_connection) &&
           m_defaultScreen < int(screens(m_connection).size());
}

std::vector<X11Grabber::Display> X11Grabber::displays() const {
    const bool monitors = hasMonitors(m_connection);
    const auto all = screens(m_connection);
    std::vector<Display> result = screenDisplays(m_connection, all[m_defaultScreen], monitors);
    for (int i = 0; i < int(all.size()); ++i) {
        if (i == m_defaultScreen)
            continue;
        const auto more = screenDisplays(m_connection, all[i], monitors);
        result.insert(result.end(), more.begin(), more.end());
    }
    return result;
}

X11Grabber::Display X11Grabber::defaultScreen() const {
    xcb_screen_t* screen = screens(m_connection)[m_defaultScreen];
    return {screen->root, QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels)};
}

std::optional<X11Grabber::Display> X11Grabber::window(uint32_t id) const {
    xcb_connection_t* c = m_connection;
    auto attributes =
        own(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return std::nullopt;
    auto geometry = own(xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
    if (!geometry)
        return std::nullopt;
    auto origin = own(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, id, geometry->root, 0, 0), nullptr));
    if (!origin)
        return std::nullopt;
    for (xcb_screen_t* screen : screens(c)) {
        if (screen->root != geometry->root)
            continue;
        const QRect rect =
            QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height)
                .intersected(QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels));
        if (rect.isEmpty())
            return std::nullopt;
        return Display{screen->root, rect};
    }
    return std::nullopt;
}

std::optional<QImage> X11Grabber::grab(const Display& area, bool withCursor, QString& error) const {
    xcb_connection_t* c = m_connection;
    xcb_generic_error_t* failure = nullptr;
    auto reply = own(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, area.root, int16_t(area.rect.x()),
                      int16_t(area.rect.y()), uint16_t(area.rect.width()),
                      uint16_t(area.rect.height()), ~0u),
        &failure));
    if (!reply) {
        error = QStringLiteral("could not read the screen (X error %1)")
                    .arg(failure ? failure->error_code : 0);
        std::free(failure);
        return std::nullopt;
    }
    // Screens of depth 24 or 32 hold one 32-bit word per pixel, 0xRRGGBB in native order.
    const int bytes = xcb_get_image_data_length(reply.get());
    const qsizetype expected = qsizetype(area.rect.width()) * area.rect.height() * 4;
    if ((reply->depth != 24 && reply->depth != 32) || bytes < expected) {
        error = QStringLiteral("unsupported screen depth %1").arg(reply->depth);
        return std::nullopt;
    }
    QImage image(area.rect.width(), area.rect.height(), QImage::Format_RGB32);
    const uint8_t* data = xcb_get_image_data(reply.get());
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        std::memcpy(line, data + qsizetype(y) * image.width() * 4, size_t(image.width()) * 4);
        // The top byte is padding on the wire; the image format wants it set.
        for (int x = 0; x < image.width(); ++x)
            line[x] |= 0xFF000000u;
    }
    if (withCursor)
        drawCursor(image, area);
    return image;
}

void X11Grabber::drawCursor(QImage& image, const Display& area) const {
    xcb_connection_t* c = m_connection;
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!data || !data->present)
        return;
    // XFixes answers nothing until the client has said which version it speaks.
    std::free(xcb_xfixes_query_version_reply(
        c, xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
        nullptr));
    // The cursor belongs to the screen the pointer is on.
    auto pointer = own(xcb_query_pointer_reply(c, xcb_query_pointer(c, area.root), nullptr));
    if (!pointer || !pointer->same_screen)
        return;
    auto cursor =
        own(xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
    if (!cursor || cursor->width == 0 || cursor->height == 0)
        return;
    // 32-bit ARGB words with premultiplied alpha.
    const QImage sprite(
        reinterpret_cast<const uchar*>(xcb_xfixes_get_cursor_image_cursor_image(cursor.get())),
        cursor->width, cursor->height, int(cursor->width) * 4, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.drawImage(
        QPoint(cursor->x - cursor->xhot - area.rect.x(), cursor->y - cursor->yhot - area.rect.y()),
        sprite);
}
