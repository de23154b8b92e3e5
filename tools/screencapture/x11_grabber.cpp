/*
 * Finds what to capture (a monitor, a whole screen or a window, each as a root window and a
 * rectangle clipped to its screen) and reads its pixels over one XCB connection. They come through
 * a shared memory segment the server writes into or, failing that, as the body of an ordinary
 * image reply; either way the result owns its memory. A banded read sends its requests together
 * and takes the replies strictly in order, and the server's hold on the segment ends with the last
 * band or the first failure. Screen lookups index by the default screen unchecked, so
 * isConnected() must have answered true before them.
 */
#include "x11_grabber.h"

#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

// XCB hands out replies from malloc and leaves them to the caller, hence free as the deleter. A
// null reply is fine: unique_ptr then calls no deleter.
template <class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <class T> Reply<T> own(T* reply) {
    return Reply<T>(reply, &std::free);
}

// The pointers lead into the connection's own setup data: nothing here is freed, and they die with
// the connection.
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
    // Monitor requests came with RandR 1.5, so 1.4 fails and 1.5 or 2.0 passes. No answer counts
    // as no monitors.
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
        // The last argument, 1, asks for active monitors only.
        auto reply = own(
            xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, screen->root, 1), nullptr));
        if (reply) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
                 xcb_randr_monitor_info_next(&it)) {
                // Clipping keeps the later image request inside the root: a monitor at x 1920,
                // 1920 wide, on a screen 2560 wide keeps 640 columns.
                const QRect rect(it.data->x, it.data->y, it.data->width, it.data->height);
                X11Grabber::Display display{screen->root, rect.intersected(whole)};
                if (display.rect.isEmpty())
                    display.rect = QRect();
                // Inserting at the front leaves the others in the server's order: A, B (primary),
                // C becomes B, A, C.
                if (it.data->primary)
                    result.insert(result.begin(), display);
                else
                    result.push_back(display);
            }
        }
    }
    // Also reached when the request failed or listed nothing, so each screen yields at least one
    // display. A monitor outside the screen already counts as an entry and prevents this fallback.
    if (result.empty())
        result.push_back({screen->root, whole});
    return result;
}

} // namespace

X11Grabber::X11Grabber() {
    // The null name makes XCB use DISPLAY, whose screen number lands in m_defaultScreen. A failed
    // connect still returns an object, which must be disconnected like a good one.
    m_connection = xcb_connect(nullptr, &m_defaultScreen);
}

X11Grabber::~X11Grabber() {
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool X11Grabber::isConnected() const {
    // The error test has to come before screens(), because a broken connection has no setup to
    // walk. The last test covers a DISPLAY that names a screen the server lacks, such as :0.3 with
    // a single screen, which would index past the list.
    return m_connection && !xcb_connection_has_error(m_connection) &&
           m_defaultScreen < int(screens(m_connection).size());
}

std::vector<X11Grabber::Display> X11Grabber::displays() const {
    const bool monitors = hasMonitors(m_connection);
    const auto all = screens(m_connection);
    // The default screen's displays lead, then the other screens follow in server order: with
    // default 1 of three, the order is 1, 0, 2. Display numbers on the command line count through
    // this joined list.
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
    // A window that is unmapped, or has an unmapped ancestor, is not viewable and has no pixels on
    // screen.
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return std::nullopt;
    auto geometry = own(xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
    if (!geometry)
        return std::nullopt;
    // The geometry's own position is relative to the parent, so the window's inner corner is
    // translated to root coordinates. The area is later read from the root, so whatever covers the
    // window is captured too.
    auto origin = own(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, id, geometry->root, 0, 0), nullptr));
    if (!origin)
        return std::nullopt;
    for (xcb_screen_t* screen : screens(c)) {
        if (screen->root != geometry->root)
            continue;
        // A window at x -100 and 400 wide becomes x 0 and 300 wide; one wholly off the screen is
        // reported as no window.
        const QRect rect =
            QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height)
                .intersected(QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels));
        if (rect.isEmpty())
            return std::nullopt;
        return Display{screen->root, rect};
    }
    return std::nullopt;
}

// Screens of depth 24 or 32 hold one 32-bit word per pixel, 0xRRGGBB in native order; the top
// byte is padding on the wire and stays as it came (the encoder reads only the colours).
std::optional<ScreenPixels> X11Grabber::grab(const Display& area, bool withCursor,
                                             QString& error) const {
    // A failure of the shared read leaves no message; error is set only when the copied read fails
    // as well.
    std::optional<ScreenPixels> image = grabShared(area);
    if (!image)
        image = grabCopied(area, error);
    if (image && withCursor)
        drawCursor(*image, area);
    return image;
}

std::optional<ScreenPixels> X11Grabber::grabShared(const Display& area) const {
    // One band covers the whole area, so a single receiveBand() completes the read and drops the
    // server's attachment.
    auto read = startBandedRead(area, 1);
    if (!read || !receiveBand(*read))
        return std::nullopt;
    // The moved pixels carry the owner of the mapping, so the memory outlives the read.
    return std::move(read->pixels);
}

std::optional<X11Grabber::BandedRead> X11Grabber::startBandedRead(const Display& area,
                                                                  int bands) const {
    xcb_connection_t* c = m_connection;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_shm_id);
    if (!extension || !extension->present)
        return std::nullopt;
    const int width = area.rect.width(), height = area.rect.height();
    const std::size_t size = std::size_t(width) * std::size_t(height) * 4;
    // An empty area asks for 0 bytes, which shmget refuses; the clamp to height below therefore
    // never sees a height of 0.
    const int id = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0)
        return std::nullopt;
    void* memory = ::shmat(id, nullptr, 0);
    // Marked for removal at once, before anything can block: the segment lives while this
    // process or the server has it attached and goes with the last of them, however the tool
    // ends (the server may stall, and the app ends a tool that waits too long). Linux lets the
    // server attach a segment so marked.
    ::shmctl(id, IPC_RMID, nullptr);
    if (memory == reinterpret_cast<void*>(-1))
        return std::nullopt;
    const xcb_shm_seg_t segment = xcb_generate_id(c);
    // The checked attach waits for the server's verdict before any image request names the
    // segment. The final 0 attaches it writable, as the server must store pixels there.
    auto attachFailure = own(xcb_request_check(c, xcb_shm_attach_checked(c, segment, id, 0)));
    if (attachFailure) {
        // Another machine's server, or one that may not read this process's memory.
        ::shmdt(memory);
        return std::nullopt;
    }
    BandedRead read;
    // From here the shared owner detaches the mapping when its last copy goes, so later failures
    // need no shmdt of their own.
    read.pixels =
        ScreenPixels{static_cast<uint8_t*>(memory), width, height, std::ptrdiff_t(width) * 4,
                     std::shared_ptr<void>(memory, [](void* m) { ::shmdt(m); })};
    read.segment = segment;
    const int count = std::clamp(bands, 1, height);
    for (int i = 0, begin = 0; i < count; ++i) {
        // Ends are computed from the whole height, so rounding never adds up and the last end is
        // exactly height: 1080 rows in 16 bands end at 67, 135 and so on to 1080. The 64-bit
        // product keeps a tall image in many bands from overflowing int.
        const int end = int(qint64(height) * (i + 1) / count);
        read.bandEnds.push_back(end);
        // Each band lands at its own byte offset, so together they form one image without gaps: at
        // 1920 columns a band starting at row 67 goes to byte 514560.
        read.sequences.push_back(
            xcb_shm_get_image(c, area.root, int16_t(area.rect.x()), int16_t(area.rect.y() + begin),
                              uint16_t(width), uint16_t(end - begin), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, segment,
                              uint32_t(std::size_t(begin) * std::size_t(width) * 4))
                .sequence);
        begin = end;
    }
    // XCB only buffers requests; flushing lets the server start on the bands before the first
    // receiveBand().
    xcb_flush(c);
    return read;
}

bool X11Grabber::receiveBand(BandedRead& read) const {
    xcb_connection_t* c = m_connection;
    const auto band = std::size_t(read.received);
    // True after the last band and also after a failure, which empties the list; further calls are
    // then harmless and detach nothing twice.
    if (band >= read.sequences.size())
        return false;
    const int begin = band == 0 ? 0 : read.bandEnds[band - 1];
    xcb_generic_error_t* failure = nullptr;
    auto reply = own(xcb_shm_get_image_reply(c, {read.sequences[band]}, &failure));
    std::free(failure);
    const std::size_t size =
        std::size_t(read.bandEnds[band] - begin) * std::size_t(read.pixels.width) * 4;
    // A reply shorter than the band's rows at four bytes a pixel would leave part of them
    // unwritten, so it counts as a failure.
    const bool ok = reply && (reply->depth == 24 || reply->depth == 32) && reply->size >= size;
    if (ok)
        ++read.received;
    if (!ok) {
        // Replies nobody will collect would otherwise stay queued in the connection.
        for (std::size_t later = band + 1; later < read.sequences.size(); ++later)
            xcb_discard_reply(c, read.sequences[later]);
        read.sequences.clear();
    }
    if (!ok || read.received == int(read.sequences.size())) {
        // The server handles requests in order, so bands still pending are written before it lets
        // go. This process keeps its own mapping through the pixels' owner.
        xcb_shm_detach(c, read.segment);
        xcb_flush(c);
    }
    return ok;
}

std::optional<ScreenPixels> X11Grabber::grabCopied(const Display& area, QString& error) const {
    xcb_connection_t* c = m_connection;
    xcb_generic_error_t* failure = nullptr;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, area.root, int16_t(area.rect.x()),
                      int16_t(area.rect.y()), uint16_t(area.rect.width()),
                      uint16_t(area.rect.height()), ~0u),
        &failure);
    if (!reply) {
        // There is no error object when the connection itself broke; the message then says 0.
        error = QStringLiteral("could not read the screen (X error %1)")
                    .arg(failure ? failure->error_code : 0);
        std::free(failure);
        return std::nullopt;
    }
    const int bytes = xcb_get_image_data_length(reply);
    const qsizetype expected = qsizetype(area.rect.width()) * area.rect.height() * 4;
    // The length test also catches pixels stored in fewer than 32 bits, which the row length below
    // could not describe.
    if ((reply->depth != 24 && reply->depth != 32) || bytes < expected) {
        error = QStringLiteral("unsupported screen depth %1").arg(reply->depth);
        std::free(reply);
        return std::nullopt;
    }
    // The pixels are the reply's own bytes; the reply goes with them.
    return ScreenPixels{xcb_get_image_data(reply), area.rect.width(), area.rect.height(),
                        std::ptrdiff_t(area.rect.width()) * 4,
                        std::shared_ptr<void>(reply, [](void* r) { std::free(r); })};
}

void X11Grabber::drawCursor(const ScreenPixels& image, const Display& area) const {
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
    // With the pointer on another screen its coordinates mean nothing in this area, so no cursor
    // is drawn.
    if (!pointer || !pointer->same_screen)
        return;
    auto cursor =
        own(xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
    if (!cursor || cursor->width == 0 || cursor->height == 0)
        return;
    // 32-bit ARGB words with premultiplied alpha, laid over the pixels (source over).
    const uint32_t* sprite = xcb_xfixes_get_cursor_image_cursor_image(cursor.get());
    // The reported position is that of the hotspot; subtracting it gives the sprite's corner
    // within the area. Pointer x 500, hotspot 4 and area x 498 give left -2, so the loop below
    // starts at sprite column 2.
    const int left = cursor->x - cursor->xhot - area.rect.x();
    const int top = cursor->y - cursor->yhot - area.rect.y();
    const auto over = [](uint32_t s, uint32_t d, int shift) {
        const uint32_t inverse = 255 - (s >> 24);
        // Rounded division by 255 without dividing: for alpha 128 over a channel of 200, 200 * 127
        // + 128 = 25528, which becomes 100. A premultiplied 64 then gives 164. The cap stops a
        // colour larger than its alpha from spilling into the next channel.
        uint32_t t = ((d >> shift) & 0xFF) * inverse + 128;
        t = (t + (t >> 8)) >> 8;
        return std::min<uint32_t>(255, ((s >> shift) & 0xFF) + t) << shift;
    };
    for (int y = std::max(0, -top); y < cursor->height && top + y < image.height; ++y) {
        uint32_t* line = image.line(top + y);
        for (int x = std::max(0, -left); x < cursor->width && left + x < image.width; ++x) {
            const uint32_t s = sprite[std::size_t(y) * cursor->width + std::size_t(x)];
            // Only a pixel with neither alpha nor colour is skipped; one with alpha 0 and some
            // colour still adds to the screen.
            if ((s >> 24) == 0 && (s & 0xFFFFFF) == 0)
                continue;
            uint32_t& d = line[left + x];
            d = 0xFF000000u | over(s, d, 16) | over(s, d, 8) | over(s, d, 0);
        }
    }
}
