#pragma once
// What of the main window's place is remembered: "window_dimensions" (and the legacy doubles
// read when it is absent or unreadable), and the test whether a place lies on a display.

#include "foundation/providers/provider_container.h"
#include "foundation/window/main_window.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

namespace gp {

class PersistenceService;

// Coordinates beyond this are no place on any display: a stored value past it is unreadable,
// so no conversion to the window system's integers can overflow.
inline constexpr double kMaxWindowCoordinate = 32767;

// A finite coordinate within kMaxWindowCoordinate.
bool isUsableWindowCoordinate(double value);

struct WindowDimensions {
    std::optional<QSizeF> size;
    std::optional<QPointF> position;
    bool operator==(const WindowDimensions&) const = default;
};

// The stored text: {"x":100.0,"y":80.0,"width":1000.0,"height":700.0}.
QString windowDimensionsText(QPointF position, QSizeF size);
// The stored text's four numbers; none for anything else, or for a number that is not finite or
// lies beyond kMaxWindowCoordinate.
std::optional<WindowDimensions> parseWindowDimensions(const QString& text);
// "window_dimensions" when readable, else the legacy doubles (each pair only when both exist).
WindowDimensions readWindowDimensions(const PersistenceService& service);

// Whether the top-left corner lies inside one display's full geometry. No position: false.
bool isPositionOnAnyDisplay(const QList<WindowDisplay>& displays, std::optional<QPointF> position);

// "window_dimensions" in the preferences store.
class WindowDimensionsStore {
public:
    explicit WindowDimensionsStore(std::shared_ptr<PersistenceService> service)
        : m_service(std::move(service)) {}
    virtual ~WindowDimensionsStore() = default;

    virtual WindowDimensions read() const;
    virtual QCoro::Task<> write(QPointF position, QSizeF size);

private:
    std::shared_ptr<PersistenceService> m_service;
};

struct WindowDimensionsProvider {
    using Value = WindowDimensionsStore;
    static std::shared_ptr<Value> create(ProviderContainer& container);
};

} // namespace gp
