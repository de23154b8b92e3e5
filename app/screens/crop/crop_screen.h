#pragma once
// Opening the crop overlay: a popup route over the viewer showing the picture fitted to the
// window. It answers the rectangle of pixels chosen with "Done", none when cancelled.

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QRect>

#include <optional>

namespace gp {

class Navigator;

// `tag` is the flight tag of the viewer's page the overlay opens from.
QCoro::Task<std::optional<QRect>> openCropOverlay(QPointer<Navigator> navigator, QImage image,
                                                  QString tag);

} // namespace gp
