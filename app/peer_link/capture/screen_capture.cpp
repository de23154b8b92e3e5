/*
 * Takes a screenshot by asking the host whether capture is allowed, having it wake the display,
 * running the screenshot tool and then checking that the file starts as an image. captureScreen
 * wraps runCapture: it lists the path in the shared Running before the first await, takes it out
 * at the end, and turns a refusal, a failed step or an exception into false and a removed file.
 * When the application quits, endAll stops the tool and removes the files still listed.
 * ensureCaptureAccess is a separate gate; runCapture makes its own permission check.
 */
#include "peer_link/capture/screen_capture.h"

#include "foundation/async.h"
#include "foundation/files/file_saver.h"
#include "foundation/host/host_handles.h"
#include "foundation/logging/logger.h"
#include "foundation/utils/platform.h"
#include "gallery/crop/background_job.h"

#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>

namespace gp {

// Owned by the ScreenCapture copies and by each captureScreen under way, while the quit handler
// holds it weakly; the connection is therefore cut when the last owner goes.
struct ScreenCapture::Running {
    std::shared_ptr<ScreenshotTool> tool;
    std::set<QString> paths;
    QMetaObject::Connection quit;

    ~Running() { QObject::disconnect(quit); }

    // The tools go first: none may write a file after it was removed.
    void endAll() {
        if (tool)
            tool->stopAll();
        // A run ended by stopAll does not resume, so captureScreen's own clean-up would not
        // happen; the files still listed are removed here instead.
        for (const QString& path : paths)
            QFile::remove(path);
        paths.clear();
    }
};

namespace {

// Checks the type instead of letting QVariant convert: toBool would turn the text "no" or the
// number 1 into true. The callers choose what a missing answer means.
std::optional<bool> boolAnswer(const MethodResult& result) {
    if (result.isSuccess() && result.value.typeId() == QMetaType::Bool)
        return result.value.toBool();
    return std::nullopt;
}

// The host could not ask the window system in time: it hangs, and so would the tool.
bool timedOut(const MethodResult& result) {
    return result.kind == MethodResult::Kind::Error &&
           result.errorCode == QLatin1String(engine::kTimedOut);
}

// A failed call, a null value or a text such as "42" gives nothing, and the capture then runs
// without a window number.
std::optional<qint64> integerAnswer(const MethodResult& result) {
    if (!result.isSuccess())
        return std::nullopt;
    switch (result.value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return result.value.toLongLong();
    default:
        return std::nullopt;
    }
}

const Logger& captureStepLogger() {
    return Logger::get(QStringLiteral("Capture"));
}

// One line per failed capture: which step ended it and, once the tool ran, how it exited and
// what it said. Kept out of the coroutines: g++ 12 [string-literals]
void logCaptureFailure(const QString& step, const QString& why, const ScreenshotRun* run) {
    // Both values go in with one arg call, which does not look for place markers in what it
    // inserts: a path with "%2" in it stays as it is.
    QString line = QStringLiteral("Screen capture failed at step \"%1\": %2").arg(step, why);
    if (run)
        line += QStringLiteral(" (exit status: %1, output: \"%2\")")
                    .arg(run->exitStatus(), QString::fromUtf8(run->output).trimmed());
    else
        line += QStringLiteral(" (exit status: none, the tool did not run)");
    captureStepLogger().warning(line);
}

void logCaptureException(const std::exception& error) {
    captureStepLogger().warning(QStringLiteral("Screen capture failed with an error"),
                                QString::fromUtf8(error.what()));
}

// Whether the file starts as an image: its header only, read on a worker, so that a large
// capture neither costs a whole decode nor holds up the event loop.
QCoro::Task<bool> holdsImageHeader(QString path) {
    // g++ 12 [awaited-temporaries]
    std::function<bool()> readHeader = [path] {
        QImageReader reader(path);
        if (!reader.canRead())
            return false;
        const QSize size = reader.size();
        // A size of 0x0 is valid to QSize, so isEmpty is needed to refuse it; a reader that cannot
        // tell the size gives an invalid one, which is refused as well.
        return size.isValid() && !size.isEmpty();
    };
    QCoro::Task<bool> job = runInBackground<bool>(std::move(readHeader));
    const bool readable = co_await std::move(job);
    co_return readable;
}

} // namespace

ScreenCapture::ScreenCapture(Dependencies dependencies)
    : m_deps(std::move(dependencies)), m_running(std::make_shared<Running>()) {
    m_running->tool = m_deps.tool;
    if (auto* app = QCoreApplication::instance())
        m_running->quit = QObject::connect(app, &QCoreApplication::aboutToQuit, app,
                                           [running = std::weak_ptr<Running>(m_running)] {
                                               // A strong pointer in the handler would keep Running
                                               // alive through the very connection that its
                                               // destructor has to cut.
                                               if (const auto alive = running.lock())
                                                   alive->endAll();
                                           });
    if (!m_deps.delay)
        m_deps.delay = [](int ms) { return delayMillis(ms); };
    if (!m_deps.onMacos)
        m_deps.onMacos = [] { return isCurrentPlatformIn({TargetPlatform::macos}); };
    if (!m_deps.displayCount)
        m_deps.displayCount = [] { return int(QGuiApplication::screens().size()); };
}

QCoro::Task<bool> ScreenCapture::ensureCaptureAccess(std::weak_ptr<CaptureNotices> context) const {
    if (!m_deps.onMacos())
        co_return true;
    const MethodResult preflight =
        co_await m_deps.host.invoke(QStringLiteral("isCaptureAllowed"), QVariant());
    // No usable answer counts as not allowed here and leads to the request; runCapture, in
    // contrast, goes on unless it gets a clear no.
    bool allowed = boolAnswer(preflight).value_or(false);
    if (!allowed) {
        const MethodResult request =
            co_await m_deps.host.invoke(QStringLiteral("requestCaptureAccess"), QVariant());
        allowed = boolAnswer(request).value_or(false);
    }
    if (!allowed) {
        // Locked after the awaits, since the screen may have closed while the system was being
        // asked.
        if (const auto notices = context.lock()) {
            // The answer is not looked at; the channel answers the call by itself.
            auto* messenger = m_deps.host.messenger();
            // The action can be pressed long after this coroutine ended, so it captures the
            // messenger and not `this`.
            notices->showCapturePermissionMissing([messenger] {
                if (messenger)
                    messenger->invokeMethod(QString::fromLatin1(engine::kHostChannel),
                                            QStringLiteral("openCapturePrefs"), {},
                                            [](MethodResult) {});
            });
        }
    }
    co_return allowed;
}

QCoro::Task<bool> ScreenCapture::captureScreen(QString path, std::optional<bool> includeCursor,
                                               int display) const {
    bool captured = false;
    const std::shared_ptr<Running> running = m_running;
    // Listed before the first await, so that a quit during a later step finds the file.
    running->paths.insert(path);
    try {
        captured = co_await runCapture(path, includeCursor.value_or(false), display);
    } catch (const std::exception& error) {
        logCaptureException(error);
        captured = false;
    }
    // Must come out on success too: a path left in the set would have its finished screenshot
    // deleted at quit.
    running->paths.erase(path);
    if (!captured)
        deleteFileIfExistsNow(path);
    co_return captured;
}

// `path` can be a reference because captureScreen, whose frame holds the string, awaits this task
// to its end.
QCoro::Task<bool> ScreenCapture::runCapture(const QString& path, bool includeCursor,
                                            int display) const {
    // Only an explicit refusal stops here; a failed or odd answer lets the file decide.
    const MethodResult preflight =
        co_await m_deps.host.invoke(QStringLiteral("isCaptureAllowed"), QVariant());
    const auto allowed = boolAnswer(preflight);
    if (allowed.has_value() && !*allowed) {
        logCaptureFailure(QStringLiteral("permission"),
                          QStringLiteral("the host refused screen capture"), nullptr);
        co_return false;
    }

    const int displays = m_deps.displayCount();
    // With two displays, 1 selects the second and 2 is out of range; with a single display even 0
    // gives false. The tool then gets no -D, and kWindowMode (-1) goes on to the window lookup.
    const bool useDisplay = display >= 0 && displays >= 2 && display < displays;

    // A failed wake or front-window call leaves no wait and no window: a screen capture. One
    // that ran out of time fails the capture.
    const MethodResult wake = co_await m_deps.host.invoke(QStringLiteral("wakeScreen"), QVariant());
    if (timedOut(wake)) {
        logCaptureFailure(QStringLiteral("wake"),
                          QStringLiteral("the host's display wake ran out of time"), nullptr);
        co_return false;
    }
    if (boolAnswer(wake).value_or(false))
        co_await m_deps.delay(kWakeDelayMillis);

    std::optional<qint64> windowNumber;
    if (!useDisplay && display == kWindowMode) {
        const MethodResult front =
            co_await m_deps.host.invoke(QStringLiteral("getFrontWindowId"), QVariant());
        if (timedOut(front)) {
            logCaptureFailure(QStringLiteral("front window"),
                              QStringLiteral("the host's front-window lookup ran out of time"),
                              nullptr);
            co_return false;
        }
        windowNumber = integerAnswer(front);
    }

    // Display 1 of 2 with the cursor gives "-C -D2 -x path", as the tool counts displays from 1;
    // front window 42 without the cursor gives "-l42 -o -x path". In macOS's screencapture, -o
    // leaves out the window's shadow and -x the sound.
    QStringList arguments;
    if (includeCursor)
        arguments << QStringLiteral("-C");
    if (useDisplay)
        arguments << QStringLiteral("-D%1").arg(display + 1);
    if (windowNumber)
        arguments << QStringLiteral("-l%1").arg(*windowNumber) << QStringLiteral("-o");
    arguments << QStringLiteral("-x") << path;

    if (!m_deps.tool) {
        logCaptureFailure(QStringLiteral("tool"), QStringLiteral("no screenshot tool"), nullptr);
        co_return false;
    }
    const ScreenshotRun run = co_await m_deps.tool->run(arguments);
    if (!run.succeeded()) {
        logCaptureFailure(QStringLiteral("tool run"),
                          QStringLiteral("the screenshot tool did not succeed"), &run);
        co_return false;
    }
    // Exit status 0 is no proof of a picture: the file may have existed before the run and still
    // be empty.
    const bool holdsImage = co_await holdsImageHeader(path);
    if (!holdsImage) {
        logCaptureFailure(QStringLiteral("image"),
                          QStringLiteral("no image at %1 after the tool ran").arg(path), &run);
        co_return false;
    }
    co_return true;
}

// Leaves delay, onMacos and displayCount unset, so that the constructor fills in its defaults.
std::shared_ptr<ScreenCapture> ScreenCaptureProvider::create(ProviderContainer& container) {
    ScreenCapture::Dependencies deps;
    deps.host = HostChannel(container.read<HostHandlesProvider>().messenger);
    deps.tool = std::make_shared<ProcessScreenshotTool>(ProcessScreenshotTool::defaultProgram());
    return std::make_shared<ScreenCapture>(std::move(deps));
}

} // namespace gp
