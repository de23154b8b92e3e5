#pragma once
// The desktop's own screenshots: the permission gate and the capture through the host channel
// and the screenshot tool.

#include "foundation/host/host_channel.h"
#include "foundation/providers/provider_container.h"
#include "peer_link/capture/capture_notices.h"
#include "peer_link/capture/screenshot_tool.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace gp {

class ScreenCapture {
public:
    // The display index that asks for the front window instead of a display.
    static constexpr int kWindowMode = -1;
    // The wait after the host woke a sleeping display, before the capture.
    static constexpr int kWakeDelayMillis = 600;

    struct Dependencies {
        HostChannel host{nullptr};
        std::shared_ptr<ScreenshotTool> tool;
        // The number of displays the windowing platform reports.
        std::function<int()> displayCount;
        // Whether the app runs its macOS branches (the edition's fixed platform).
        std::function<bool()> onMacos;
        std::function<QCoro::Task<>(int)> delay;
    };

    // A capture still running when the application quits is ended with its tool, and its
    // file removed.
    explicit ScreenCapture(Dependencies dependencies);

    // Whether this app may capture the screen; asks the system when it does not know yet and
    // shows the missing-permission notice while `context` is still alive.
    QCoro::Task<bool> ensureCaptureAccess(std::weak_ptr<CaptureNotices> context) const;

    // Captures into `path` (normally a file reserved with reserveCaptureFile): display
    // `display` (0-based) or, with kWindowMode, the front window. True only when the tool
    // succeeded and the file then starts as an image (its header is read, off the event loop,
    // not the whole picture); on failure the file at `path` is removed.
    QCoro::Task<bool> captureScreen(QString path, std::optional<bool> includeCursor,
                                    int display) const;

private:
    QCoro::Task<bool> runCapture(const QString& path, bool includeCursor, int display) const;

    // The files of the captures under way, shared by the copies of this object and the quit
    // handler.
    struct Running;

    Dependencies m_deps;
    std::shared_ptr<Running> m_running;
};

// The app's capture service, over the host channel that the host handed over.
struct ScreenCaptureProvider {
    using Value = ScreenCapture;
    static std::shared_ptr<Value> create(ProviderContainer& container);
};

} // namespace gp
