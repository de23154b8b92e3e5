#pragma once
// The accent colour dialog: the Material swatches or a hue/saturation wheel with a brightness
// control, the RRGGBB code with copy and paste, and "Dynamic color". Every pick is stored at
// once (each store rewrites the preferences and rebuilds the theme, so a drag stores at most
// every 100 ms, and always its last colour); "Cancel" stores the colour it opened with again.

#include "foundation/timing/one_shot_timer.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

namespace gp {

class Navigator;
class SettingsNotifier;

inline constexpr QRgb kFallbackAccent = 0xFFB8AA2E;

// "RRGGBB" or "#RRGGBB" in either case; none for anything else.
std::optional<QColor> parseColorCode(const QString& text);
// "RRGGBB" in capitals.
QString colorCode(const QColor& color);

class AccentColorViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color NOTIFY changed FINAL)
    Q_PROPERTY(QString code READ code NOTIFY changed FINAL)
    Q_PROPERTY(bool dynamicTicked READ dynamicTicked NOTIFY changed FINAL)
    // 0 "Palette", 1 "Custom".
    Q_PROPERTY(int mode READ mode NOTIFY changed FINAL)
    // One row per swatch: "name", "color", "picked".
    Q_PROPERTY(QVariantList swatches READ swatches NOTIFY changed FINAL)
    // The shown colour on the wheel: hue 0..1 (none for greys counts as 0), saturation and
    // brightness 0..1.
    Q_PROPERTY(qreal hue READ hue NOTIFY changed FINAL)
    Q_PROPERTY(qreal saturation READ saturation NOTIFY changed FINAL)
    Q_PROPERTY(qreal brightness READ brightness NOTIFY changed FINAL)
    // The wheel's image as a data URL, made once per process.
    Q_PROPERTY(QString wheelImage READ wheelImage CONSTANT FINAL)

public:
    struct Dependencies {
        SettingsNotifier* settings = nullptr;
        // The primary colour of the system's dynamic scheme, none when there is none.
        std::function<std::optional<QColor>()> dynamicPrimary;
        TimerFactory timers;
        std::function<QString()> clipboardText;
        std::function<void(QString)> setClipboard;
        // Closes the dialog; true for "OK".
        std::function<void(std::optional<bool>)> close;
    };

    explicit AccentColorViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~AccentColorViewModel() override;

    QColor color() const;
    QString code() const { return colorCode(color()); }
    bool dynamicTicked() const;
    int mode() const { return m_mode; }
    QVariantList swatches() const;
    qreal hue() const;
    qreal saturation() const;
    qreal brightness() const;
    QString wheelImage() const;

    Q_INVOKABLE void setMode(int mode);
    Q_INVOKABLE void pickSwatch(int index);
    // A point on the wheel, `x` and `y` from its top-left corner, `size` its diameter; a point
    // outside is taken at the rim. Drags call this for every move.
    Q_INVOKABLE void pickOnWheel(qreal x, qreal y, qreal size);
    Q_INVOKABLE void setBrightness(qreal value);
    Q_INVOKABLE void copyCode();
    Q_INVOKABLE void pasteCode();
    Q_INVOKABLE void toggleDynamic();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void accept();

    // A pick stored at once when its 100 ms slot is free, else when the slot ends.
    void pick(const QColor& color);

public slots:
    // Closed in any other way: the last pick is kept (and stored, when it still waits).
    void dialogClosed();

signals:
    void changed();

private:
    void store(std::optional<QColor> color);
    void slotEnded();
    std::optional<QColor> stored() const;

    Dependencies m_deps;
    // The colour at opening, for "Cancel".
    std::optional<QColor> m_initial;
    // The last pick that waits for its slot.
    std::optional<QColor> m_waiting;
    // The pick shown while it waits or is being stored.
    std::optional<QColor> m_shown;
    qreal m_wheelHue = 0;
    std::unique_ptr<OneShotTimer> m_slot;
    int m_mode = 0;
    bool m_closed = false;
};

// Opens the dialog with its model over the navigator; none when closed other than by "OK".
QCoro::Task<std::optional<bool>> showAccentColorDialog(Navigator& navigator,
                                                       AccentColorViewModel::Dependencies deps);

} // namespace gp
