/*
 * Shows the crop overlay as a popup route and waits for its answer. The picture is put behind a
 * URL for the engine's image provider, the view model gets that URL and the image size, and the
 * popup gets the model. The model's finish callback fills a shared slot and pops the route; the
 * coroutine reads the slot once the route has closed.
 */
#include "screens/crop/crop_screen.h"

#include "screens/crop/crop_view_model.h"
#include "screens/navigation/navigator.h"
#include "screens/viewer/decoded_image_provider.h"

#include <QUrl>

#include <memory>

namespace gp {

namespace {
constexpr const char* kCropOverlay = "qrc:/qt/qml/Glanceport/App/screens/crop/CropOverlay.qml";
}

QCoro::Task<std::optional<QRect>> openCropOverlay(QPointer<Navigator> navigator, QImage image,
                                                  QString tag) {
    if (!navigator)
        co_return std::nullopt;
    installDecodedImageProvider(navigator->engine());
    // Stays in the coroutine frame across the co_await, so the handle behind the URL lasts until
    // the route has closed.
    const DecodedImageHandle shown(image);
    // The answer is kept here and the route closed without one: the overlay's view model goes
    // with its popup, and an answer it gave must outlive it.
    auto answer = std::make_shared<std::optional<QRect>>();
    QPointer<Navigator> nav = navigator;
    auto* model = new CropViewModel(image.size(), shown.url(), tag,
                                    [answer, nav](std::optional<QRect> pixels) {
                                        *answer = pixels;
                                        if (nav)
                                            nav->popRoute();
                                    });
    QObject* popup = nullptr;
    try {
        popup = navigator->createPopup(
            QUrl(QString::fromLatin1(kCropOverlay)),
            {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(model)}});
    } catch (...) {
        // The popup becomes the model's owner only at setParent below, so a failed creation has to
        // free it here.
        delete model;
        throw;
    }
    model->setParent(popup);
    auto closed = navigator->showPopup(popup);
    co_await std::move(closed);
    // Still empty when the route closed without the callback having run.
    co_return *answer;
}

} // namespace gp
