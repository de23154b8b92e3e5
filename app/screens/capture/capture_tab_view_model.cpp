/*
 * Turns the device list, server, progress and settings state into the cards, filter entries and
 * placeholder values that the capture tab shows. rebuild() recomputes all of it from the providers
 * and ends with one changed signal; it runs at construction, when a watched source or the language
 * changes, and after local choices. User actions name a card by section and index, which cardAt()
 * resolves against the lists of the last rebuild. Work that takes time runs in detached
 * coroutines, so the methods the page calls return at once.
 */
#include "screens/capture/capture_tab_view_model.h"

#include "foundation/async.h"
#include "foundation/i18n/device_type_label.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/settings/settings_notifier.h"
#include "foundation/utils/link_addresses.h"
#include "foundation/utils/platform.h"
#include "foundation/utils/system_opener.h"
#include "peer_link/server/server_notifier.h"
#include "screens/capture/capture_mode.h"
#include "screens/capture/capture_this_device.h"
#include "screens/capture/device_cards.h"
#include "screens/capture/scan_actions.h"
#include "screens/devices/device_type_icon.h"
#include "texts/translations.h"

#include <QPointer>
#include <QTimer>

namespace gp {

namespace {

// How long the placeholder lasts when cards were there before and still are, and how long after
// unfolding the hidden section the scroll request is sent.
constexpr int kPlaceholderMillis = 500;
constexpr int kScrollDelayMillis = 200;

std::optional<FavoriteDevice> recordOf(const QList<FavoriteDevice>& favorites,
                                       const QString& fingerprint) {
    for (const auto& record : favorites)
        if (record.fingerprint == fingerprint)
            return record;
    return std::nullopt;
}

} // namespace

// m_mode starts as a copy of the process-wide mode and is what the cards are built from;
// changeMode() updates both. The closing rebuild fills the models before the page first reads
// them.
CaptureTabViewModel::CaptureTabViewModel(ProviderContainer& container, Dependencies dependencies,
                                         QObject* parent)
    : QObject(parent), m_container(container), m_deps(std::move(dependencies)),
      m_cardModel(new KeyedEntryModel(this)), m_hiddenCardModel(new KeyedEntryModel(this)),
      m_mode(container.read<SelectedCaptureModeProvider>().mode) {
    for (NotifierBase* source : std::initializer_list<NotifierBase*>{
             &container.read<DeviceListViewProvider>(), &container.read<ServerProvider>(),
             &container.read<ProgressProvider>()})
        connect(source, &NotifierBase::stateChanged, this, &CaptureTabViewModel::rebuild);
    // The cards carry texts of their own (this machine's "This Device", the filter's type
    // labels): a language picked later must reach them too.
    connect(&localeSettings(), &LocaleSettings::translationsChanged, this,
            &CaptureTabViewModel::rebuild);
    rebuild();
}

// Takes the device list's state first, because the card builder below looks up favourites in
// m_view. Peers are added before this machine's card, so that card comes last in its section.
void CaptureTabViewModel::rebuild() {
    m_view = m_container.read<DeviceListViewProvider>().state();
    const DeviceInfo& info = m_container.read<DeviceInfoProvider>();
    const SettingsState settings = m_container.read<SettingsProvider>().state();
    // The previous choice is passed back in with the current monitor count, so a display picked
    // with stepDisplay() is taken into account on each rebuild.
    m_ownDisplay = gp::ownDisplay(m_ownDisplay, info.monitorCount);

    const auto peerCards = [this](const QList<Device>& devices) {
        QList<Card> out;
        for (const Device& device : devices) {
            Card card{device, recordOf(m_view.favorites, device.fingerprint), std::nullopt};
            card.display = peerDisplay(device, card.record, m_mode);
            out << card;
        }
        return out;
    };
    m_visible = peerCards(m_view.visibleDevices);
    m_hidden = peerCards(m_view.hiddenDevices);
    if (m_deps.desktop) {
        // In window mode (1) this machine's card has no display, so its label is empty and
        // stepDisplay() ignores it.
        Card own{thisDeviceCard(settings.deviceName, info, deviceTypeLabel(DeviceType::thisDevice)),
                 std::nullopt, m_mode == 1 ? std::nullopt : m_ownDisplay, true};
        (m_view.hiddenTypes.contains(DeviceType::thisDevice) ? m_hidden : m_visible) << own;
    }

    m_cards.clear();
    for (const Card& card : m_visible)
        m_cards << cardMap(card);
    // m_hidden is always filled, but its cards reach the page only while the hidden section is
    // unfolded.
    m_hiddenCards.clear();
    if (m_showHidden)
        for (const Card& card : m_hidden)
            m_hiddenCards << cardMap(card);
    m_cardModel->setEntries(m_cards);
    m_hiddenCardModel->setEntries(m_hiddenCards);

    // Only visible cards count, this machine's own included, so folding the hidden section in or
    // out leaves the placeholder alone.
    m_count = int(m_visible.size());
    m_placeholderShown = m_count == 0 || m_view.scanning;
    // m_lastCardCount is the count at the last frameDone(). Going from 2 cards to 3 gives 500 ms;
    // going from 0 to 3, or from 2 to 0, gives 0.
    m_placeholderDuration = m_lastCardCount > 0 && m_count > 0 ? kPlaceholderMillis : 0;

    m_filterEntries.clear();
    QList<DeviceType> offered{DeviceType::mac, DeviceType::windows};
    if (m_deps.desktop)
        offered << DeviceType::thisDevice;
    for (const DeviceType type : offered)
        m_filterEntries << QVariantMap{
            {QStringLiteral("type"), static_cast<int>(type)},
            {QStringLiteral("label"), deviceTypeLabel(type)},
            {QStringLiteral("shown"), !m_view.hiddenTypes.contains(type)}};
    // Emitted last, so that a reader of any property finds all of them from the same rebuild.
    emit changed();
}

// Flattens a card into the values the page reads, keyed by the device's fingerprint. This machine
// counts as paired without a favourite record and shows its alias as the title.
QVariantMap CaptureTabViewModel::cardMap(const Card& card) const {
    const bool paired = card.thisDevice || (card.record && card.record->isPaired());
    const QString title = card.thisDevice ? card.device.alias : cardTitle(card.device, card.record);
    // -1 stands for no transfer. Only a peer's card can get another value, when receiveProgress()
    // finds a share for its address in the server's current session.
    double progress = -1;
    if (!card.thisDevice) {
        const auto server = m_container.read<ServerProvider>().state();
        const auto session = server ? server->session : std::nullopt;
        if (const auto share =
                receiveProgress(session, m_container.read<ProgressProvider>(), card.device.ip))
            progress = *share;
    }
    return {{QStringLiteral("key"), card.device.fingerprint},
            {QStringLiteral("title"), shownTitle(title, paired)},
            {QStringLiteral("model"),
             card.device.deviceModel.value_or(deviceTypeLabel(card.device.deviceType))},
            {QStringLiteral("address"), card.device.ip},
            {QStringLiteral("iconName"), deviceTypeIcon(card.device.deviceType)},
            {QStringLiteral("paired"), paired},
            {QStringLiteral("thisDevice"), card.thisDevice},
            {QStringLiteral("displayLabel"),
             card.display ? QString::number(*card.display + 1) + QLatin1Char(':') : QString()},
            {QStringLiteral("progress"), progress}};
}

// Gives null for an index outside the section. The pointer leads into m_visible or m_hidden, which
// rebuild() replaces, so it must not be used after a rebuild or across a co_await.
const CaptureTabViewModel::Card* CaptureTabViewModel::cardAt(bool hiddenSection, int index) const {
    const QList<Card>& cards = hiddenSection ? m_hidden : m_visible;
    return index >= 0 && index < cards.size() ? &cards[index] : nullptr;
}

void CaptureTabViewModel::scanned() {
    m_lastScan = m_deps.clock->now();
}

// Coming back to the tab within kScanInterval of the last scan starts no new one. The time is
// stamped before the scan starts, so showing the tab again while it runs does not start a second.
void CaptureTabViewModel::shown() {
    if (m_lastScan && m_deps.clock->now() - *m_lastScan < kScanInterval)
        return;
    scanned();
    runDetached(m_container.read<ScanActionsProvider>().quickScan(),
                QStringLiteral("The capture tab's scan"), QStringLiteral("HomePage"));
}

// Scans whatever the time of the last scan, then stores the capture mode. The mode is read only
// after the scan, so a choice made meanwhile is the one stored.
void CaptureTabViewModel::started() {
    scanned();
    auto scans = m_container.readShared<ScanActionsProvider>();
    // The lambda captures nothing and takes parameters instead: those are copied into the
    // coroutine's frame, while captures would be gone with the temporary lambda at the first
    // suspension.
    runDetached(
        [](std::shared_ptr<ScanActions> scans, ProviderContainer* container) -> QCoro::Task<> {
            co_await scans->quickScan();
            const int mode = container->read<SelectedCaptureModeProvider>().mode;
            co_await container->read<SettingsProvider>().setCaptureMode(mode);
        }(scans, &m_container),
        QStringLiteral("The capture tab's start"), QStringLiteral("HomePage"));
}

// Records the count the page has just drawn, which the next rebuild compares with its own to set
// the placeholder's duration.
void CaptureTabViewModel::frameDone() {
    m_lastCardCount = m_count;
}

// The shared mode changes at once, but m_mode and the cards follow only when the setting has been
// stored. The view model may be destroyed during that wait, so self is checked before any member
// is touched.
QCoro::Task<> CaptureTabViewModel::changeMode(int mode) {
    QPointer<CaptureTabViewModel> self(this);
    ProviderContainer* container = &m_container;
    container->read<SelectedCaptureModeProvider>().mode = mode;
    co_await container->read<SettingsProvider>().setCaptureMode(mode);
    if (!self)
        co_return;
    m_mode = mode;
    rebuild();
}

void CaptureTabViewModel::selectMode(int mode) {
    // Any value other than 1 is taken as screen mode, 0.
    runDetached(changeMode(mode == 1 ? 1 : 0), QStringLiteral("The capture mode change"),
                QStringLiteral("HomePage"));
}

void CaptureTabViewModel::tapCard(bool hiddenSection, int index) {
    const Card* card = cardAt(hiddenSection, index);
    if (!card)
        return;
    if (card->thisDevice) {
        // The callback lets the capture ask whether this view model still exists, without keeping
        // it alive.
        QPointer<CaptureTabViewModel> self(this);
        m_deps.captureThisDevice(m_mode == 1, m_ownDisplay, [self] { return !self.isNull(); });
        return;
    }
    runDetached(
        m_container.read<DeviceListViewProvider>().captureDevice(card->device, card->display),
        QStringLiteral("The capture request"), QStringLiteral("HomePage"));
}

// Moves a card to its next display; a card without one is left as it is. This machine's choice
// lives only in m_ownDisplay and needs a rebuild here, while a peer's goes to the device list. An
// unknown monitor count is taken as 1.
QCoro::Task<> CaptureTabViewModel::stepDisplay(bool hiddenSection, int index) {
    const Card* card = cardAt(hiddenSection, index);
    if (!card || !card->display)
        co_return;
    if (card->thisDevice) {
        m_ownDisplay = gp::nextDisplay(*card->display, card->device.monitorCount.value_or(1));
        rebuild();
        co_return;
    }
    // The record is copied out and the list held by a shared pointer before the wait, since a
    // rebuild in the meantime would replace the card.
    const FavoriteDevice record = *card->record;
    const int next = gp::nextDisplay(*card->display, card->device.monitorCount.value_or(1));
    auto list = m_container.readShared<DeviceListViewProvider>();
    co_await list->setMonitor(record, next);
}

void CaptureTabViewModel::nextDisplay(bool hiddenSection, int index) {
    runDetached(stepDisplay(hiddenSection, index), QStringLiteral("The display step"),
                QStringLiteral("HomePage"));
}

void CaptureTabViewModel::toggleHidden() {
    m_showHidden = !m_showHidden;
    rebuild();
    if (m_showHidden)
        QTimer::singleShot(kScrollDelayMillis, this, &CaptureTabViewModel::scrollToEndRequested);
}

// Whether the type is hidden comes from the list's view, and the opposite is written into the
// stored bits: a type hidden now is passed on as false and shows again.
QCoro::Task<> CaptureTabViewModel::flipFilter(DeviceType type) {
    auto& settings = m_container.read<SettingsProvider>();
    const qint64 stored = settings.state().hideDeviceTypes;
    const bool hidden = m_view.hiddenTypes.contains(type);
    co_await settings.setHideDeviceTypeBits(withDeviceTypeHidden(stored, type, !hidden));
}

void CaptureTabViewModel::toggleFilter(int type) {
    // Rejects numbers outside the range before they are cast to DeviceType.
    if (type < 0 || type > static_cast<int>(DeviceType::thisDevice))
        return;
    runDetached(flipFilter(static_cast<DeviceType>(type)), QStringLiteral("The device filter"),
                QStringLiteral("HomePage"));
}

// Scans on request without checking the interval, but stamps the time, so a shown() soon after
// does not scan again.
void CaptureTabViewModel::refresh() {
    scanned();
    runDetached(m_container.read<ScanActionsProvider>().scanNow(), QStringLiteral("The scan"),
                QStringLiteral("HomePage"));
}

void CaptureTabViewModel::openHelp() {
    m_deps.openUrl(QString::fromLatin1(kUserGuideUrl));
}

// Wires the view model to the real capture and system opener. The callbacks keep a plain pointer
// to the container, which must outlive them; the new object belongs to parent, or to the caller
// when parent is null.
CaptureTabViewModel* createCaptureTabViewModel(ProviderContainer& container, QObject* parent) {
    ProviderContainer* c = &container;
    CaptureTabViewModel::Dependencies deps;
    deps.captureThisDevice = [c](bool windowMode, std::optional<int> display,
                                 std::function<bool()> mounted) {
        runDetached(captureThisDevice(captureThisDeviceServices(*c), windowMode, display,
                                      std::move(mounted)),
                    QStringLiteral("The capture of this device"), QStringLiteral("HomePage"));
    };
    deps.openUrl = [](QString url) {
        runDetached(
            [](QString url) -> QCoro::Task<> { co_await openWithSystem(std::move(url)); }(url),
            QStringLiteral("Opening the user guide"), QStringLiteral("HomePage"));
    };
    deps.desktop = isDesktop();
    return new CaptureTabViewModel(container, std::move(deps), parent);
}

} // namespace gp
