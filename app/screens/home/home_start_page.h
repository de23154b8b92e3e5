#pragma once
// The page the home's start-up runs on, and the one start the app composes: the home page
// asks for it after its first frame; a root without a home page, or no root at all, asks with
// a stand-in page so the instance still serves.

#include "peer_link/capture/capture_notices.h"

#include <QString>

#include <functional>
#include <memory>

namespace gp {

// What the start needs of its page.
class HomePage {
public:
    virtual ~HomePage() = default;
    virtual bool isMounted() const = 0;
    virtual void selectCaptureTab() = 0;
    // Where shared-in files land (phones).
    virtual void selectGalleryTab() = 0;
    virtual void showErrorSnackBar(const QString& message) = 0;
    virtual void showInfoSnackBar(const QString& message) = 0;
    virtual void markStarted() = 0;
    virtual std::weak_ptr<CaptureNotices> captureNotices() const = 0;
};

// Runs the home's start on the page; only the first page that asks gets it.
using HomeStarter = std::function<void(std::shared_ptr<HomePage>)>;

} // namespace gp
