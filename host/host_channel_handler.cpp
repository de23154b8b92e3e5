/*
 * Answers host channel calls by mapping a method name and loosely typed arguments onto the
 * platform objects. handle() replies itself to what needs no window system call, while the window
 * list and the display wake go through onDisplayCall(), which may finish after handle() has
 * returned. Window entries come as variant maps in stacking order, and the helpers check presence
 * and type before a value is used. A facility that is null gives a false or null answer, or is
 * skipped, so a platform may leave one out.
 */
#include "host_channel_handler.h"

#include <QWindow>

namespace gp::host {

namespace {

// The page of the system settings where screen recording is allowed.
constexpr const char* kCapturePrefsUrl =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";

// A value of another type (a string, a double, a bool) reads the same as a missing key, so callers
// have one failure to handle and nothing is silently converted.
std::optional<qint64> integerValue(const QVariantMap& entry, const char* key) {
    const auto it = entry.constFind(QString::fromLatin1(key));
    if (it == entry.constEnd())
        return std::nullopt;
    switch (it->typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return it->toLongLong();
    default:
        return std::nullopt;
    }
}

// An entry without an integer layer is left out, not taken as layer 0.
bool isNormalWindow(const QVariantMap& entry) {
    const auto layer = integerValue(entry, kWindowLayer);
    return layer && *layer == 0;
}

// Only a real bool counts; a missing key or a number means not focused.
bool isFocused(const QVariantMap& entry) {
    const auto it = entry.constFind(QString::fromLatin1(kWindowFocused));
    return it != entry.constEnd() && it->typeId() == QMetaType::Bool && it->toBool();
}

// The first normal window in the list, front to back; `usable` says which entries count at all.
// With `focusFirst` the focused normal window comes before it: the front window as the user
// sees it, for the tray's click.
const QVariantMap* frontEntry(const QList<QVariantMap>& list,
                              const std::function<bool(const QVariantMap&)>& usable,
                              bool focusFirst) {
    // The fallback when nothing has the focus. With `focusFirst`, unfocused A before focused B
    // gives B, and A before C with neither focused gives A. The result points into `list`, so it
    // must not outlive it.
    const QVariantMap* first = nullptr;
    for (const QVariantMap& entry : list) {
        if (entry.isEmpty() || !isNormalWindow(entry) || !usable(entry))
            continue;
        if (!focusFirst)
            return &entry;
        if (isFocused(entry))
            return &entry;
        if (!first)
            first = &entry;
    }
    return first;
}

// The number of the front window of any app, or null: the topmost normal window of the
// stacking order, whether or not it has the focus (a clock or a player never takes it).
QVariant frontWindowNumber(const std::optional<QList<QVariantMap>>& list) {
    // No list at all answers null, just as a list without a usable window does.
    if (!list)
        return {};
    const QVariantMap* front = frontEntry(
        *list, [](const QVariantMap& e) { return integerValue(e, kWindowNumber).has_value(); },
        false);
    if (!front)
        return {};
    // The dereference holds because the filter above accepts only entries with an integer number.
    return QVariant::fromValue<qint64>(*integerValue(*front, kWindowNumber));
}

// Takes both of Qt's string-keyed containers. Anything else, a null variant included, gives
// nullopt, which keeps "no map" apart from an empty map.
std::optional<QVariantMap> argumentMap(const QVariant& arguments) {
    if (arguments.typeId() == QMetaType::QVariantMap)
        return arguments.toMap();
    if (arguments.typeId() == QMetaType::QVariantHash) {
        QVariantMap map;
        const auto hash = arguments.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    return std::nullopt;
}

} // namespace

QWindowState::QWindowState(QWindow* window) : m_window(window) {}

bool QWindowState::isVisible() const {
    return m_window && m_window->isVisible();
}

bool QWindowState::isMinimized() const {
    // The states are flags that can be combined, such as minimized and maximized, so the bit is
    // tested rather than the whole value.
    return m_window && (m_window->windowStates() & Qt::WindowMinimized);
}

qint64 QWindowState::windowNumber() const {
    // winId() creates the native window if there is none yet; 0 stands for a window that is gone.
    return m_window ? qint64(m_window->winId()) : 0;
}

HostChannelHandler::HostChannelHandler(HostPlatform platform,
                                       std::shared_ptr<MainWindowState> window, qint64 processId,
                                       std::shared_ptr<BoundedCalls> displayCalls)
    : m_platform(std::move(platform)), m_window(std::move(window)), m_processId(processId),
      m_displayCalls(std::move(displayCalls)) {}

void HostChannelHandler::install(engine::Messenger& messenger,
                                 std::shared_ptr<HostChannelHandler> handler) {
    // The lambda's copy of the pointer keeps the handler alive for as long as the messenger holds
    // the lambda.
    messenger.setMethodHandler(
        QString::fromLatin1(engine::kHostChannel),
        [handler](const QString& method, const QVariant& arguments, engine::MethodReply reply) {
            handler->handle(method, arguments, std::move(reply));
        });
}

void HostChannelHandler::handle(const QString& method, const QVariant& arguments,
                                engine::MethodReply reply) {
    using engine::MethodResult;
    // Exact, case-sensitive names, compared in this order.
    const auto windows = m_platform.windows;
    // Like `windows`, a copy of the shared pointer: work that runs on another thread then owns its
    // facility and does not reach through `this`.
    const auto display = m_platform.display;
    if (method == QLatin1String("isAppWindowOnTop"))
        isAppWindowOnTop(std::move(reply));
    else if (method == QLatin1String("getFrontWindowId"))
        onDisplayCall<WindowEntries>(
            [windows]() -> WindowEntries {
                return windows ? windows->onScreenWindows() : std::nullopt;
            },
            frontWindowNumber, std::move(reply));
    else if (method == QLatin1String("isCaptureAllowed"))
        reply(MethodResult::success(m_platform.capture && m_platform.capture->preflight()));
    else if (method == QLatin1String("requestCaptureAccess"))
        reply(MethodResult::success(m_platform.capture && m_platform.capture->request()));
    else if (method == QLatin1String("openCapturePrefs")) {
        if (m_platform.urls)
            m_platform.urls->open(QString::fromLatin1(kCapturePrefsUrl));
        // True says that the call was handled, whether or not there was an opener.
        reply(MethodResult::success(true));
    } else if (method == QLatin1String("wakeScreen"))
        onDisplayCall<bool>(
            [display] { return display && display->isAsleep() && display->declareUserActivity(); },
            [](bool woken) { return QVariant(woken); }, std::move(reply));
    else if (method == QLatin1String("copyImage"))
        reply(MethodResult::success(copyImage(arguments)));
    else if (method == QLatin1String("launchAtLoginIsEnabled"))
        reply(MethodResult::success(m_platform.loginItem && m_platform.loginItem->isEnabled()));
    else if (method == QLatin1String("launchAtLoginEnable")) {
        launchAtLoginEnable(arguments);
        // Null is the answer even when the arguments were ignored; launchAtLoginIsEnabled tells
        // the actual state.
        reply(MethodResult::success(QVariant()));
    } else
        reply(MethodResult::notImplemented());
}

// `work` may run on another thread, so it should touch only what it captured. For the window list
// T is itself an optional, which nests two kinds of empty: an empty outer one means that time ran
// out and becomes an error, an empty inner one means that there was no list and still goes through
// `answer`.
template <class T>
void HostChannelHandler::onDisplayCall(std::function<T()> work, std::function<QVariant(T)> answer,
                                       engine::MethodReply reply) {
    using engine::MethodResult;
    if (!m_displayCalls) {
        reply(MethodResult::success(answer(work())));
        return;
    }
    m_displayCalls->run<T>(std::move(work), [answer = std::move(answer),
                                             reply = std::move(reply)](std::optional<T> result) {
        if (result)
            reply(MethodResult::success(answer(std::move(*result))));
        else
            reply(MethodResult::error(QString::fromLatin1(engine::kTimedOut),
                                      QStringLiteral("The window system did not answer in time")));
    });
}

void HostChannelHandler::isAppWindowOnTop(engine::MethodReply reply) {
    // A hidden or minimized window cannot be on top, so the window system is not asked.
    if (!m_window || !m_window->isVisible() || m_window->isMinimized()) {
        reply(engine::MethodResult::success(false));
        return;
    }
    const auto windows = m_platform.windows;
    // The window is read again when the answer comes: `this` lives as long as the messenger.
    onDisplayCall<WindowEntries>(
        [windows]() -> WindowEntries {
            return windows ? windows->onScreenWindows() : std::nullopt;
        },
        [this](const WindowEntries& list) { return QVariant(isOnTop(list)); }, std::move(reply));
}

bool HostChannelHandler::isOnTop(const WindowEntries& list) const {
    if (!list)
        return false;
    const QVariantMap* front = frontEntry(
        *list,
        [](const QVariantMap& e) {
            // Both values are required here so that both can be dereferenced below. Example: our
            // window is 70 in process 500. A front entry 71 owned by 500 gives true; one owned by
            // 600 gives false, even if 70 comes right after it.
            return integerValue(e, kWindowNumber) && integerValue(e, kWindowOwnerPid);
        },
        true);
    if (!front)
        return false;
    // The front window decides: ours, or another window of this process (a panel or sheet of
    // the app) in front of it.
    return *integerValue(*front, kWindowNumber) == m_window->windowNumber() ||
           *integerValue(*front, kWindowOwnerPid) == m_processId;
}

bool HostChannelHandler::copyImage(const QVariant& arguments) {
    const auto map = argumentMap(arguments);
    if (!map)
        return false;
    const auto it = map->constFind(QStringLiteral("imagePath"));
    if (it == map->constEnd() || it->typeId() != QMetaType::QString)
        return false;
    return m_platform.pasteboard && m_platform.pasteboard->copyImageFile(it->toString());
}

void HostChannelHandler::launchAtLoginEnable(const QVariant& arguments) {
    const auto map = argumentMap(arguments);
    if (!map || !m_platform.loginItem)
        return;
    const auto it = map->constFind(QStringLiteral("enable"));
    // A missing or mistyped value leaves the setting alone; toBool() would otherwise turn it into
    // a choice nobody made.
    if (it == map->constEnd() || it->typeId() != QMetaType::Bool)
        return;
    m_platform.loginItem->setEnabled(it->toBool());
}

} // namespace gp::host
