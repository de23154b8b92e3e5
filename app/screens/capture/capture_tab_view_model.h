#pragma once
// The capture tab's state and actions: the cards of the visible and the hidden section (peers
// in the device list's order, this machine's card last), the mode, the displays, the filter,
// the placeholder and its timing, and the taps.

// moc cannot parse the record mappings; it needs none of them.
#ifndef Q_MOC_RUN
#include "foundation/providers/provider_container.h"
#include "screens/devices/device_list_view.h"
#include "foundation/timing/clock.h"
#endif
#include "screens/kit/models/keyed_entry_model.h"

#include <QObject>
#include <QVariantList>

#include <functional>
#include <optional>

namespace gp {

class CaptureTabViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int captureMode READ captureMode NOTIFY changed FINAL)
    // Each card: key, title (with " *" while unpaired), model, address, iconName, paired,
    // thisDevice, displayLabel ("" without a display button), progress (-1 without one).
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed FINAL)
    Q_PROPERTY(QVariantList hiddenCards READ hiddenCards NOTIFY changed FINAL)
    // The same cards as list models (role "entry"), whose delegates outlive a change of a
    // card's values: a transfer's progress must not re-create the card under a press.
    Q_PROPERTY(QObject* cardModel READ cardModel CONSTANT FINAL)
    Q_PROPERTY(QObject* hiddenCardModel READ hiddenCardModel CONSTANT FINAL)
    Q_PROPERTY(bool scanning READ scanning NOTIFY changed FINAL)
    Q_PROPERTY(bool showHidden READ showHidden NOTIFY changed FINAL)
    Q_PROPERTY(bool placeholderShown READ placeholderShown NOTIFY changed FINAL)
    // The placeholder's size-and-fade time: 500 ms between two non-empty lists, else none.
    Q_PROPERTY(int placeholderDuration READ placeholderDuration NOTIFY changed FINAL)
    // Each entry of the filter menu: type (index), label, shown.
    Q_PROPERTY(QVariantList filterEntries READ filterEntries NOTIFY changed FINAL)

public:
    struct Dependencies {
        // Starts a capture of this machine; `mounted` says whether the tab still exists.
        std::function<void(bool windowMode, std::optional<int> display,
                           std::function<bool()> mounted)>
            captureThisDevice;
        std::function<void(QString url)> openUrl;
        bool desktop = true;
        // When the tab last asked for a scan is read on this clock.
        std::shared_ptr<const Clock> clock = systemClock();
    };

    // The tab is kept while other tabs are shown; shown again, it asks for a quick scan only
    // when its last scan is at least this old.
    static constexpr std::chrono::seconds kScanInterval{20};

    // Reads the device list, settings, device info, server, progress, selected mode and scan
    // actions of the container, which outlives the view model.
    CaptureTabViewModel(ProviderContainer& container, Dependencies dependencies,
                        QObject* parent = nullptr);

    int captureMode() const { return m_mode; }
    QVariantList cards() const { return m_cards; }
    QVariantList hiddenCards() const { return m_hiddenCards; }
    QObject* cardModel() const { return m_cardModel; }
    QObject* hiddenCardModel() const { return m_hiddenCardModel; }
    bool scanning() const { return m_view.scanning; }
    bool showHidden() const { return m_showHidden; }
    bool placeholderShown() const { return m_placeholderShown; }
    int placeholderDuration() const { return m_placeholderDuration; }
    QVariantList filterEntries() const { return m_filterEntries; }
    // This machine's chosen display (none with fewer than two displays).
    std::optional<int> ownDisplay() const { return m_ownDisplay; }

    // The view's first frame: a quick scan, then the mode is stored.
    Q_INVOKABLE void started();
    // The tab is shown again after another tab: a quick scan unless the last is recent.
    Q_INVOKABLE void shown();
    // The frame after a rebuild: the placeholder's next transition compares with this count.
    Q_INVOKABLE void frameDone();
    Q_INVOKABLE void selectMode(int mode);
    Q_INVOKABLE void tapCard(bool hiddenSection, int index);
    Q_INVOKABLE void nextDisplay(bool hiddenSection, int index);
    Q_INVOKABLE void toggleHidden();
    Q_INVOKABLE void toggleFilter(int type);
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void openHelp();

    // The tasks behind the actions, for callers that wait for them.
    QCoro::Task<> changeMode(int mode);
    QCoro::Task<> stepDisplay(bool hiddenSection, int index);
    QCoro::Task<> flipFilter(DeviceType type);

signals:
    void changed();
    // The hidden section has just opened: the view scrolls to its end.
    void scrollToEndRequested();

private:
    struct Card {
        Device device;
        std::optional<FavoriteDevice> record;
        std::optional<int> display;
        bool thisDevice = false;
    };

    void rebuild();
    // Remembers that the tab asked for a scan now.
    void scanned();
    QVariantMap cardMap(const Card& card) const;
    const Card* cardAt(bool hiddenSection, int index) const;

    ProviderContainer& m_container;
    Dependencies m_deps;
    // Children of this model.
    KeyedEntryModel* m_cardModel;
    KeyedEntryModel* m_hiddenCardModel;
    DeviceListView m_view;
    int m_mode = 0;
    std::optional<int> m_ownDisplay;
    bool m_showHidden = false;
    int m_lastCardCount = 0;
    bool m_placeholderShown = false;
    int m_placeholderDuration = 0;
    int m_count = 0;
    std::optional<Clock::TimePoint> m_lastScan;
    QList<Card> m_visible;
    QList<Card> m_hidden;
    QVariantList m_cards;
    QVariantList m_hiddenCards;
    QVariantList m_filterEntries;
};

// The tab's model over the container of the running app.
CaptureTabViewModel* createCaptureTabViewModel(ProviderContainer& container,
                                               QObject* parent = nullptr);

} // namespace gp
