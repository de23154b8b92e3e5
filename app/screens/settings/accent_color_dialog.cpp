/*
 * Backs the accent colour dialog, where each pick is shown at once but written to the settings at
 * most once per 100 ms slot. A pick goes through pick() to store() when the slot is free, else it
 * waits and slotEnded() stores the latest one. Cancel puts back the colour stored when the dialog
 * opened; accepting or closing it otherwise first writes a pick that still waits.
 * showAccentColorDialog ties the model to the popup and returns the answer once the popup is done.
 */
#include "screens/settings/accent_color_dialog.h"

#include "foundation/async.h"
#include "foundation/settings/settings_notifier.h"
#include "screens/navigation/navigator.h"

#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace gp {

namespace {
using namespace std::chrono_literals;
constexpr auto kSlot = 100ms;

struct Swatch {
    const char* name;
    // The alpha is FF in every entry, so a plain comparison with QColor::rgba() finds the matching
    // swatch.
    QRgb rgb;
};

// The Material primary colours, then their accent shades.
constexpr std::array kSwatches{
    Swatch{"Red", 0xFFF44336},
    Swatch{"Pink", 0xFFE91E63},
    Swatch{"Purple", 0xFF9C27B0},
    Swatch{"Deep purple", 0xFF673AB7},
    Swatch{"Indigo", 0xFF3F51B5},
    Swatch{"Blue", 0xFF2196F3},
    Swatch{"Light blue", 0xFF03A9F4},
    Swatch{"Cyan", 0xFF00BCD4},
    Swatch{"Teal", 0xFF009688},
    Swatch{"Green", 0xFF4CAF50},
    Swatch{"Light green", 0xFF8BC34A},
    Swatch{"Lime", 0xFFCDDC39},
    Swatch{"Yellow", 0xFFFFEB3B},
    Swatch{"Amber", 0xFFFFC107},
    Swatch{"Orange", 0xFFFF9800},
    Swatch{"Deep orange", 0xFFFF5722},
    Swatch{"Brown", 0xFF795548},
    Swatch{"Grey", 0xFF9E9E9E},
    Swatch{"Blue grey", 0xFF607D8B},
    Swatch{"Red accent", 0xFFFF5252},
    Swatch{"Pink accent", 0xFFFF4081},
    Swatch{"Purple accent", 0xFFE040FB},
    Swatch{"Deep purple accent", 0xFF7C4DFF},
    Swatch{"Indigo accent", 0xFF536DFE},
    Swatch{"Blue accent", 0xFF448AFF},
    Swatch{"Light blue accent", 0xFF40C4FF},
    Swatch{"Cyan accent", 0xFF18FFFF},
    Swatch{"Teal accent", 0xFF64FFDA},
    Swatch{"Green accent", 0xFF69F0AE},
    Swatch{"Light green accent", 0xFFB2FF59},
    Swatch{"Lime accent", 0xFFEEFF41},
    Swatch{"Yellow accent", 0xFFFFFF00},
    Swatch{"Amber accent", 0xFFFFD740},
    Swatch{"Orange accent", 0xFFFFAB40},
    Swatch{"Deep orange accent", 0xFFFF6E40},
};

// Paints hue by angle and saturation by distance from the centre, at full brightness. pickOnWheel
// inverts this mapping, so the two must change together.
QString makeWheelImage() {
    constexpr int kSize = 256;
    constexpr double kRadius = kSize / 2.0;
    QImage image(kSize, kSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            // The half samples the pixel's centre: x = 255, y = 128 gives dx = 127.5 and dy = 0.5,
            // a radius of about 0.996, just inside the rim.
            const double dx = x + 0.5 - kRadius;
            const double dy = y + 0.5 - kRadius;
            const double r = std::hypot(dx, dy) / kRadius;
            if (r > 1)
                continue;
            // y grows downwards, so it is negated to make hue run counter-clockwise from red at
            // the right. atan2 gives -0.5 to 0.5 turns here, and the negative half is moved up to
            // 0.5 to 1.
            double hue = std::atan2(-dy, dx) / (2 * std::numbers::pi);
            if (hue < 0)
                hue += 1;
            image.setPixel(x, y, QColor::fromHsvF(float(hue), float(r), 1).rgba());
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}
} // namespace

std::optional<QColor> parseColorCode(const QString& text) {
    // Exactly six hex digits with an optional "#": "#2196F3" and "2196f3" pass, the short "29F"
    // and forms with alpha do not.
    static const QRegularExpression code(QStringLiteral("^#?([0-9A-Fa-f]{6})$"));
    const QRegularExpressionMatch match = code.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return QColor::fromRgb(QRgb(0xFF000000u | match.captured(1).toUInt(nullptr, 16)));
}

QString colorCode(const QColor& color) {
    // The alpha is masked off and leading zeros are kept, so 0xFF00BCD4 becomes "00BCD4", which
    // parseColorCode reads back.
    return QStringLiteral("%1").arg(color.rgb() & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

// m_initial is read through m_deps and m_slot is made by it, so m_deps must be initialised before
// both. m_initial is what cancel() restores, including "no colour stored".
AccentColorViewModel::AccentColorViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)), m_initial(stored()),
      m_slot(m_deps.timers()) {
    connect(m_deps.settings, &NotifierBase::stateChanged, this, &AccentColorViewModel::changed);
    // The custom wheel opens where a stored colour is not one of the swatches.
    const QColor shown = color();
    m_mode = 0;
    if (m_initial && std::none_of(kSwatches.begin(), kSwatches.end(),
                                  [&](const Swatch& s) { return s.rgb == shown.rgba(); }))
        m_mode = 1;
}

AccentColorViewModel::~AccentColorViewModel() = default;

std::optional<QColor> AccentColorViewModel::stored() const {
    return m_deps.settings->state().primaryColor;
}

// The first colour present wins: a pick not yet settled, the stored colour, the system's dynamic
// one, then the fixed fallback.
QColor AccentColorViewModel::color() const {
    if (m_shown)
        return *m_shown;
    if (const auto s = stored())
        return *s;
    if (m_deps.dynamicPrimary)
        if (const auto dynamic = m_deps.dynamicPrimary())
            return *dynamic;
    return QColor::fromRgba(kFallbackAccent);
}

bool AccentColorViewModel::dynamicTicked() const {
    // A waiting pick counts as a chosen colour although the settings do not hold it yet.
    return !stored() && !m_waiting;
}

QVariantList AccentColorViewModel::swatches() const {
    const QRgb shown = color().rgba();
    QVariantList rows;
    for (const Swatch& s : kSwatches)
        rows << QVariantMap{{QStringLiteral("name"), QString::fromLatin1(s.name)},
                            {QStringLiteral("color"), QColor::fromRgba(s.rgb)},
                            {QStringLiteral("picked"), s.rgb == shown}};
    return rows;
}

qreal AccentColorViewModel::hue() const {
    const float h = color().hsvHueF();
    // Qt reports a hue of -1 for greys, white and black. The last hue picked on the wheel stands
    // in, so a pick at the very centre does not lose the angle.
    return h < 0 ? m_wheelHue : h;
}
qreal AccentColorViewModel::saturation() const {
    return color().hsvSaturationF();
}
qreal AccentColorViewModel::brightness() const {
    return color().valueF();
}

QString AccentColorViewModel::wheelImage() const {
    static const QString image = makeWheelImage();
    return image;
}

void AccentColorViewModel::setMode(int mode) {
    m_mode = mode == 1 ? 1 : 0;
    emit changed();
}

void AccentColorViewModel::pickSwatch(int index) {
    if (index >= 0 && index < int(kSwatches.size()))
        pick(QColor::fromRgba(kSwatches[std::size_t(index)].rgb));
}

void AccentColorViewModel::pickOnWheel(qreal x, qreal y, qreal size) {
    if (size <= 0)
        return;
    const qreal radius = size / 2;
    const qreal dx = x - radius;
    const qreal dy = y - radius;
    // With size 200, a press at (100, 0) has dx = 0 and dy = -100, which gives a quarter turn: hue
    // 0.25 at saturation 1.
    qreal hue = std::atan2(-dy, dx) / (2 * std::numbers::pi);
    if (hue < 0)
        hue += 1;
    m_wheelHue = hue;
    // A drag beyond the rim stays at full saturation and only its angle counts.
    const qreal saturation = std::min<qreal>(1, std::hypot(dx, dy) / radius);
    pick(QColor::fromHsvF(float(hue), float(saturation), float(brightness())));
}

void AccentColorViewModel::setBrightness(qreal value) {
    pick(
        QColor::fromHsvF(float(hue()), float(saturation()), float(std::clamp<qreal>(value, 0, 1))));
}

void AccentColorViewModel::copyCode() {
    if (m_deps.setClipboard)
        m_deps.setClipboard(code());
}

void AccentColorViewModel::pasteCode() {
    if (!m_deps.clipboardText)
        return;
    if (const auto pasted = parseColorCode(m_deps.clipboardText().trimmed()))
        pick(*pasted);
}

// The first pick is stored at once and opens a slot; later ones in that slot overwrite each other.
// With picks at 0, 30 and 60 ms, the first is stored at 0, the third at about 100, and the second
// never.
void AccentColorViewModel::pick(const QColor& picked) {
    m_shown = picked;
    if (m_slot->isActive()) {
        m_waiting = picked;
        emit changed();
        return;
    }
    store(picked);
    m_slot->start(kSlot, [this] { slotEnded(); });
}

void AccentColorViewModel::slotEnded() {
    // With nothing waiting the slot is not started again, so the next pick is stored immediately.
    if (!m_waiting)
        return;
    const QColor next = *m_waiting;
    // Cleared before store(), which drops the shown colour only when no pick waits.
    m_waiting.reset();
    store(next);
    m_slot->start(kSlot, [this] { slotEnded(); });
}

void AccentColorViewModel::store(std::optional<QColor> color) {
    m_shown = color;
    runDetached(m_deps.settings->setPrimaryColor(color),
                QStringLiteral("Storing the colour failed"), QStringLiteral("Settings"));
    // The store has replaced the state (or failed); a pick still waiting stays shown.
    if (!m_waiting)
        m_shown.reset();
    emit changed();
}

void AccentColorViewModel::toggleDynamic() {
    // A pick left waiting would overwrite the toggle's result when its slot ended.
    m_waiting.reset();
    m_slot->stop();
    if (stored())
        store(std::nullopt);
    else
        store(QColor::fromRgba(kFallbackAccent));
}

void AccentColorViewModel::cancel() {
    // A pick waiting for its slot would land after the restore.
    m_waiting.reset();
    m_slot->stop();
    store(m_initial);
    if (m_deps.close)
        m_deps.close(std::nullopt);
}

void AccentColorViewModel::accept() {
    // The last pick is written now rather than at the end of its slot, since the dialog is about
    // to close.
    if (m_waiting) {
        const QColor last = *m_waiting;
        m_waiting.reset();
        m_slot->stop();
        store(last);
    }
    if (m_deps.close)
        m_deps.close(true);
}

void AccentColorViewModel::dialogClosed() {
    // Handles the popup's closed signal once. After cancel() or accept() nothing waits any more,
    // so the store below serves other ways of closing.
    if (m_closed)
        return;
    m_closed = true;
    if (m_waiting) {
        const QColor last = *m_waiting;
        m_waiting.reset();
        store(last);
    }
    m_slot->stop();
}

QCoro::Task<std::optional<bool>> showAccentColorDialog(Navigator& navigator,
                                                       AccentColorViewModel::Dependencies deps) {
    // Shared because the close callback is made before the popup exists: it finds the popup
    // through this pointer, filled in below, and leaves its answer for the coroutine.
    auto answer = std::make_shared<std::optional<bool>>();
    auto popup = std::make_shared<QPointer<QObject>>();
    deps.close = [answer, popup](std::optional<bool> result) {
        *answer = result;
        if (*popup)
            QMetaObject::invokeMethod(popup->data(), "close");
    };
    auto model = std::make_unique<AccentColorViewModel>(std::move(deps));
    QObject* dialog = navigator.createPopup(
        QUrl(QStringLiteral("qrc:/qt/qml/Glanceport/App/screens/settings/AccentColorDialog.qml")),
        {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(model.get())}});
    *popup = dialog;
    // closed() is looked up by name at run time because the dialog is known here only as a
    // QObject.
    QObject::connect(dialog, SIGNAL(closed()), model.get(), SLOT(dialogClosed()));
    model.release()->setParent(dialog);
    auto shown = navigator.showPopup(dialog);
    co_await std::move(shown);
    // Empty after a cancel, and also when the popup closed without the model's close callback;
    // true only after accept().
    co_return *answer;
}

} // namespace gp
