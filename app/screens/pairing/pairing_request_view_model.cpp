/*
 * Carries the user's answer to a pairing request. approve() saves the record to the favourites
 * first and answers true only after that; when the answer is no longer taken, it undoes the save
 * and shows the offline notice. decline() answers false and closes, and advanced() lets the user
 * edit the record that a later approve() saves. Both coroutines run detached from the buttons, so
 * the page can go while they wait.
 */
#include "screens/pairing/pairing_request_view_model.h"

#include "foundation/async.h"
#include "foundation/devices/favorites_provider.h"
#include "foundation/i18n/isolated_value.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/logging/logger.h"
#include "peer_link/routes/pairing_request_page.h"
#include "screens/devices/device_edit_dialog.h"
#include "screens/devices/device_type_icon.h"
#include "screens/navigation/navigator.h"
#include "texts/translations.h"

namespace gp {

namespace {

constexpr double kBarHeight = 56;
constexpr double kCompactBelow = 550;

// No match means that the device was not stored before, which later decides between restoring a
// record and removing one.
std::optional<FavoriteDevice> storedWith(const QList<FavoriteDevice>& list,
                                         const QString& fingerprint) {
    for (const auto& record : list)
        if (record.fingerprint == fingerprint)
            return record;
    return std::nullopt;
}

void logPairingFailure(const std::exception& error) {
    Logger::get(QStringLiteral("Server"))
        .warning(QStringLiteral("The approved device could not be saved"), errorText(error));
}

QString offlineText(const QString& name) {
    return currentTranslations()->captureTab().deviceOffline(name);
}

} // namespace

// A height of 605 leaves 549 below the bar and is compact; 606 leaves 550 and is not.
bool pairingPageCompact(double height) {
    return height - kBarHeight < kCompactBelow;
}

PairingRequestViewModel::PairingRequestViewModel(ProviderContainer& container, Navigator* navigator,
                                                 FavoriteDevice candidate, Notices notices,
                                                 QObject* parent)
    : QObject(parent), m_container(container), m_navigator(navigator),
      m_record(std::move(candidate)), m_notices(std::move(notices)) {}

QString PairingRequestViewModel::iconName() const {
    return deviceTypeIcon(m_record.deviceType);
}

void PairingRequestViewModel::close() {
    if (m_navigator)
        m_navigator->popRoute();
}

void PairingRequestViewModel::approve() {
    // The flag is never cleared, so one page starts the approval once, however often the button is
    // pressed.
    if (m_approving)
        return;
    m_approving = true;
    runDetached(runApprove(), QStringLiteral("The pairing approval"), QStringLiteral("Server"));
}

QCoro::Task<> PairingRequestViewModel::runApprove() {
    // The page may go while the record is written: everything after a wait works on copies.
    QPointer<PairingRequestViewModel> self(this);
    ProviderContainer* container = &m_container;
    // An edit that ends during the write changes m_record, but not the record saved, answered for
    // and undone here.
    const FavoriteDevice record = m_record;
    const Notices notices = m_notices;
    // As the notices name it: set apart in its own reading direction where the locale's runs
    // the other way.
    const QString name = isolatedValue(currentAppLocale(), record.displayName());

    // A requester that has gone never learns this side's id: a record saved now would replace
    // a working pairing of the same device with one the peer cannot use.
    if (!isPairingRequestOpen(*container, record.fingerprint)) {
        answerPairingRequest(*container, false);
        close();
        notices.showError(offlineText(name));
        co_return;
    }
    auto favorites = container->readShared<FavoritesProvider>();
    // Read before the save, which may replace the entry with this fingerprint; the undo below
    // needs the record as it was.
    const std::optional<FavoriteDevice> earlier =
        storedWith(favorites->state(), record.fingerprint);
    // Stays false when the write throws, so the request is then never answered with true.
    bool saved = false;
    try {
        auto save = favorites->dispatch(SaveFavoriteAction{record});
        co_await std::move(save);
        saved = true;
    } catch (const std::exception& error) {
        logPairingFailure(error);
    }
    // The order matters: the peer hears yes only once the record is stored. The result tells
    // whether the answer was still taken, and a false one leads to the undo below.
    if (saved && answerPairingRequest(*container, true)) {
        // When the page has gone the pairing still stands; only the closing and the notice are
        // left out.
        if (self) {
            self->close();
            notices.showInfo(currentTranslations()->pairing().pairedWith(name));
        }
        co_return;
    }
    // Not taken: the requester went during the write (or the write failed). The record it
    // would have replaced comes back.
    answerPairingRequest(*container, false);
    // Only a finished save is undone; after a failed write nothing was replaced by this run.
    if (saved) {
        try {
            // A device paired before gets its earlier record back, and a new one is removed by its
            // fingerprint.
            if (earlier) {
                auto restore = favorites->dispatch(SaveFavoriteAction{*earlier});
                co_await std::move(restore);
            } else {
                auto remove = favorites->dispatch(RemoveFavoriteAction{record.fingerprint});
                co_await std::move(remove);
            }
        } catch (const std::exception& error) {
            // A failed undo is only logged, so the page still closes and the user still gets the
            // notice.
            logPairingFailure(error);
        }
    }
    if (self)
        self->close();
    notices.showError(offlineText(name));
}

void PairingRequestViewModel::decline() {
    // The answer goes out before the page closes, so it does not depend on the screen's own false
    // that follows the closing.
    answerPairingRequest(m_container, false);
    close();
}

void PairingRequestViewModel::advanced() {
    runDetached(runAdvanced(), QStringLiteral("The device edit"), QStringLiteral("Server"));
}

QCoro::Task<> PairingRequestViewModel::runAdvanced() {
    QPointer<PairingRequestViewModel> self(this);
    QPointer<Navigator> navigator = m_navigator;
    if (!navigator)
        co_return;
    auto edit = showDeviceEditDialog(*navigator, m_record);
    const std::optional<FavoriteDevice> edited = co_await std::move(edit);
    // The dialog may outlast the page, so self is checked before any member is touched. An edit
    // that returns none leaves the record as it was.
    if (!self || !edited)
        co_return;
    m_record = *edited;
    emit changed();
}

} // namespace gp
