/*
 * Turns each call on a running instance into one JSON request to a helper process and its answer
 * into a gtest result. The public calls put an operation and a query together, ask() writes them
 * as a line and waits for the reply line, and answered() makes a failure message from the reply.
 * Requests go one at a time over the same pipe, and bytes read but not yet used stay in a buffer
 * between calls. Screenshots take the window's rectangle from the helper but read the pixels
 * straight from the X server.
 */
#include "support/accessibility_driver.h"

#include "support/e2e_desktop.h"
#include "support/e2e_instances.h"
#include "support/test_env.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace gp::test {

namespace {
// Debian's interpreter, where python3-pyatspi lives (another python3 may come first on PATH).
const QString kPython = QStringLiteral("/usr/bin/python3");
// Beyond a request's own wait: the helper's start, and a call into a busy instance.
constexpr int kAnswerSlackMs = 20000;

// A value that is not an array gives an empty list, and an item that is not a string gives an
// empty entry.
QStringList strings(const QJsonValue& value) {
    QStringList out;
    for (const auto& item : value.toArray())
        out << item.toString();
    return out;
}

// Absent keys become empty strings and lists. A missing or short rect is filled with zeros, since
// reading past the end of a QJsonArray gives an undefined value.
Control controlFrom(const QJsonObject& node) {
    Control control;
    control.name = node.value("name").toString();
    control.role = node.value("role").toString();
    control.text = node.value("text").toString();
    control.states = strings(node.value("states"));
    control.actions = strings(node.value("actions"));
    const QJsonArray rect = node.value("rect").toArray();
    control.rect =
        QRect(rect.at(0).toInt(), rect.at(1).toInt(), rect.at(2).toInt(), rect.at(3).toInt());
    return control;
}

// The pixels of a rectangle of the display's root window (the screen as shown).
QImage grabScreen(InstanceDesktop& desktop, QRect rect) {
    xcb_connection_t* c = nullptr;
    {
        // A socket keeps the network namespace it was created in, so only the connect has to run
        // inside; the requests below work after the scope ends.
        InNamespace inside(desktop.netns());
        c = xcb_connect(desktop.display().toLatin1().constData(), nullptr);
    }
    QImage image;
    // xcb_connect returns an object even when it fails, so the error has to be asked for, and the
    // disconnect below runs in both cases.
    if (!xcb_connection_has_error(c)) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        // The X server refuses an area that reaches beyond the root window. On a 1920 wide screen,
        // a rectangle at x = 1800 with width 200 is cut to 120.
        rect &= QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
        auto* reply = xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, int16_t(rect.x()),
                          int16_t(rect.y()), uint16_t(rect.width()), uint16_t(rect.height()), ~0u),
            nullptr);
        // A 24-bit screen comes as 32 bits a pixel, the layout of Format_RGB32.
        if (reply && reply->depth == 24 &&
            xcb_get_image_data_length(reply) == rect.width() * rect.height() * 4) {
            // The QImage only points into the reply's memory, so the deep copy must be made before
            // the reply is freed.
            image = QImage(xcb_get_image_data(reply), rect.width(), rect.height(), rect.width() * 4,
                           QImage::Format_RGB32)
                        .copy();
        }
        std::free(reply);
    }
    xcb_disconnect(c);
    return image;
}
} // namespace

QJsonObject ControlQuery::toJson() const {
    QJsonObject query;
    if (!role.isEmpty())
        query.insert("role", role);
    // An empty partial name would match anything and is left out, while an empty exact name is
    // sent and asks for a control without a name.
    if (!name.isEmpty() || !partialName)
        query.insert(partialName ? "contains" : "name", name);
    return query;
}

std::string ControlQuery::describe() const {
    return "[" + role.toStdString() + "] " + (partialName ? "containing " : "") + "\"" +
           name.toStdString() + "\"";
}

// Only a pointer to the desktop is kept, so the desktop must outlive the driver.
AccessibilityDriver::AccessibilityDriver(InstanceDesktop& desktop) : m_desktop(&desktop) {
    m_helper.setProcessEnvironment(desktop.environment());
    // Error output is collected as it arrives, so ask() can quote it if the helper ends.
    QObject::connect(&m_helper, &QProcess::readyReadStandardError, &m_helper,
                     [this] { m_errors += m_helper.readAllStandardError(); });
    // Started early: its interpreter loads while the instance starts. It reaches the
    // accessibility bus only at its first request.
    InNamespace inside(desktop.netns());
    // The child inherits the network namespace in force at this moment, so the start must stay
    // within the life of `inside`. The -I flag keeps Python from using PYTHON variables and the
    // user's own packages.
    m_helper.start(kPython, {"-I", sourceDir() + "/tests/support/atspi_driver.py"});
}

AccessibilityDriver::~AccessibilityDriver() {
    if (m_helper.state() == QProcess::NotRunning)
        return;
    // End of input is the signal to finish. A helper that does not follow it within 5 s is killed,
    // so this destructor waits about 7 s at most.
    m_helper.closeWriteChannel();
    if (!m_helper.waitForFinished(5000)) {
        m_helper.kill();
        m_helper.waitForFinished(2000);
    }
}

QJsonObject AccessibilityDriver::ask(QJsonObject request, int waitMs) {
    request.insert("timeoutMs", waitMs);
    // Compact JSON contains no raw line break, so the newline marks the end of the request.
    m_helper.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    QJsonObject answer;
    // The first line the helper writes says it is ready; every other one answers a request.
    const auto take = [&] {
        m_buffer += m_helper.readAllStandardOutput();
        // A read may stop in the middle of a line. After {"ready":true}, a newline and {"ok":tr,
        // the first line is dropped and the fragment waits in m_buffer for the next read.
        for (qsizetype end = m_buffer.indexOf('\n'); end >= 0; end = m_buffer.indexOf('\n')) {
            const QJsonObject line = QJsonDocument::fromJson(m_buffer.left(end)).object();
            m_buffer.remove(0, end + 1);
            if (!line.value("ready").toBool()) {
                answer = line;
                return true;
            }
        }
        return m_helper.state() != QProcess::Running;
    };
    // The helper gets its own limit plus the slack: a 20000 ms request may take 40 s here, and one
    // with no wait 20 s. A line that is not a JSON object leaves the answer empty and counts as no
    // answer. The failure is given the same "ok" and "error" keys as a reply, so callers handle
    // both alike.
    if (!waitUntil(take, waitMs + kAnswerSlackMs, {&m_helper}) || answer.isEmpty()) {
        answer.insert("ok", false);
        answer.insert("error",
                      m_helper.state() == QProcess::Running
                          ? QStringLiteral("the accessibility helper did not answer")
                          : "the accessibility helper ended: " + QString::fromUtf8(m_errors));
    }
    return answer;
}

::testing::AssertionResult AccessibilityDriver::answered(const QJsonObject& answer,
                                                         const std::string& what) {
    if (answer.value("ok").toBool())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << what << ": " << answer.value("error").toString().toStdString()
           << "\nOn the screen instead:\n"
           << answer.value("tree").toString().toStdString();
}

::testing::AssertionResult AccessibilityDriver::waitFor(const ControlQuery& query, Control* found,
                                                        int timeoutMs) {
    const QJsonObject answer = ask({{"op", "find"}, {"query", query.toJson()}}, timeoutMs);
    // On failure `found` keeps what it held before.
    if (found && answer.value("ok").toBool())
        *found = controlFrom(answer.value("node").toObject());
    return answered(answer, "waiting for " + query.describe());
}

::testing::AssertionResult AccessibilityDriver::waitGone(const ControlQuery& query, int timeoutMs) {
    return answered(ask({{"op", "gone"}, {"query", query.toJson()}}, timeoutMs),
                    "waiting until " + query.describe() + " is gone");
}

::testing::AssertionResult AccessibilityDriver::press(const ControlQuery& query,
                                                      const QString& action) {
    return answered(ask({{"op", "act"}, {"query", query.toJson()}, {"action", action}}, kWaitMs),
                    "pressing " + query.describe());
}

::testing::AssertionResult AccessibilityDriver::click(const ControlQuery& query) {
    return answered(ask({{"op", "click"}, {"query", query.toJson()}}, kWaitMs),
                    "clicking " + query.describe());
}

::testing::AssertionResult AccessibilityDriver::type(const ControlQuery& query,
                                                     const QString& text) {
    return answered(ask({{"op", "type"}, {"query", query.toJson()}, {"text", text}}, kWaitMs),
                    "typing into " + query.describe());
}

::testing::AssertionResult AccessibilityDriver::movePointer(QPoint place) {
    return answered(ask({{"op", "move"}, {"x", place.x()}, {"y", place.y()}}),
                    "moving the pointer");
}

::testing::AssertionResult AccessibilityDriver::pressKeys(const QStringList& keys) {
    return answered(ask({{"op", "keys"}, {"keys", QJsonArray::fromStringList(keys)}}),
                    "pressing " + keys.join(' ').toStdString());
}

QString AccessibilityDriver::screen() {
    const QJsonObject answer = ask({{"op", "tree"}});
    return answer.value("ok").toBool() ? answer.value("tree").toString()
                                       : answer.value("error").toString();
}

::testing::AssertionResult AccessibilityDriver::savePng(const QString& name,
                                                        const QString& window) {
    Control frame;
    // With no window name the query is partial and empty, so toJson() sends only the role and any
    // frame matches.
    const ControlQuery query{QStringLiteral("frame"), window, window.isEmpty()};
    if (auto found = waitFor(query, &frame); !found)
        return found;
    // What the bus reports can be ahead of the pixels by a frame or two: the picture is taken
    // once two grabs a moment apart agree.
    QImage image, last;
    waitUntil(
        [&] {
            // The new grab moves into `image` and the one before it into `last`. On the first pass
            // `last` is null, so at least two grabs are needed, and two failed ones do not count
            // as agreeing. If the picture is still changing after 5 s, the latest grab is saved.
            last = std::exchange(image, grabScreen(*m_desktop, frame.rect));
            return !last.isNull() && image == last;
        },
        5000, {});
    const QString dir = buildDir() + "/test-output";
    const QString path = dir + "/" + name + ".png";
    if (image.isNull() || !QDir().mkpath(dir) || !image.save(path))
        return ::testing::AssertionFailure()
               << "the window could not be saved as " << path.toStdString();
    return ::testing::AssertionSuccess() << path.toStdString();
}

} // namespace gp::test
