/*
 * Holds a copy of the saved devices and of this machine's name for the tab's view, with one signal
 * for all properties. The view's actions start the awaitable methods detached and name a row by
 * its index in that copy. Those methods do not edit the copy: they dispatch to the favorites
 * notifier or run the rename flow, and rebuild takes a new copy when a notifier reports a change.
 */
#include "screens/devices/devices_tab_view_model.h"

#include "foundation/async.h"
#include "foundation/i18n/locale_settings.h"
#include "screens/devices/device_type_icon.h"
#include "screens/kit/layout/screen_layout.h"
#include "texts/translations.h"

#include <QPointer>

namespace gp {

namespace {
const QString kDevicesTabViewModelLogger = QStringLiteral("DevicesTab");

// The dialog's answer is saved even when the tab has gone meanwhile.
QCoro::Task<> editAndSave(std::shared_ptr<DeviceDialogs> dialogs, FavoritesNotifier* favorites,
                          FavoriteDevice record) {
    // Uses only its own parameters and nothing of the view model, which may be destroyed during
    // the wait. The notifier is a plain pointer and must outlive the task.
    auto asked = dialogs->editDevice(std::move(record));
    std::optional<FavoriteDevice> edited = co_await std::move(asked);
    if (!edited)
        co_return;
    // Built apart from the await: this compiler mishandles temporaries inside co_await.
    SaveFavoriteAction action{std::move(*edited)};
    auto saved = favorites->dispatch(std::move(action));
    co_await std::move(saved);
}
} // namespace

DevicesListLayout devicesListLayout(double windowWidth, double availableWidth) {
    const bool wide = !screenLayoutForWidth(windowWidth).compact;
    const CenteredLayout column = centeredLayoutForWidth(availableWidth);
    // The default layout: flat rows with no margins.
    if (!wide && column.contentWidth < kMaxContentWidth)
        return {};
    constexpr double kInset = 16;
    // The inset is added to both margins of the column, so a left margin of 100 becomes 116. A
    // narrow window whose column still reaches full width gets cards too, with 8 above and below
    // in place of 16.
    return {true, column.left + kInset, column.right + kInset, wide ? 16.0 : 8.0};
}

DevicesTabViewModel::DevicesTabViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)) {
    connect(m_deps.favorites, &NotifierBase::stateChanged, this, &DevicesTabViewModel::rebuild);
    if (m_deps.ownDevice)
        connect(m_deps.ownDevice, &NotifierBase::stateChanged, this, &DevicesTabViewModel::rebuild);
    // A new language changes no stored data, so the signal alone is enough: ownNameSpoken builds
    // its text on each read.
    connect(&localeSettings(), &LocaleSettings::translationsChanged, this,
            &DevicesTabViewModel::changed);
    // Fills the copy once, as the connections above only report later changes.
    rebuild();
}

QString DevicesTabViewModel::ownNameSpoken() const {
    return currentTranslations()->devicesTab().visibleAs() + QLatin1Char(' ') + m_ownName;
}

void DevicesTabViewModel::rebuild() {
    m_records = m_deps.favorites->state();
    m_ownName = m_deps.ownName();
    emit changed();
}

QVariantList DevicesTabViewModel::devices() const {
    QVariantList rows;
    // Rows keep the order of m_records, so a row's number is the index that edit and remove
    // expect.
    for (const FavoriteDevice& record : m_records)
        rows << QVariantMap{{QStringLiteral("id"), record.id},
                            {QStringLiteral("name"), record.displayName()},
                            {QStringLiteral("icon"), deviceTypeIcon(record.deviceType)}};
    return rows;
}

QVariantMap DevicesTabViewModel::listLayout(double windowWidth, double availableWidth) const {
    const DevicesListLayout layout = devicesListLayout(windowWidth, availableWidth);
    return {{QStringLiteral("cards"), layout.cards},
            {QStringLiteral("left"), layout.left},
            {QStringLiteral("right"), layout.right},
            {QStringLiteral("verticalSpace"), layout.verticalSpace}};
}

void DevicesTabViewModel::edit(int index) {
    runDetached(editDevice(index), QStringLiteral("Editing a saved device failed"),
                kDevicesTabViewModelLogger);
}
void DevicesTabViewModel::remove(int index) {
    runDetached(deleteDevice(index), QStringLiteral("Deleting a saved device failed"),
                kDevicesTabViewModelLogger);
}
void DevicesTabViewModel::move(int from, int to) {
    runDetached(moveDevice(from, to), QStringLiteral("Reordering the saved devices failed"),
                kDevicesTabViewModelLogger);
}
void DevicesTabViewModel::rename() {
    runDetached(renameDevice(), QStringLiteral("Renaming this device failed"),
                kDevicesTabViewModelLogger);
}

QCoro::Task<> DevicesTabViewModel::editDevice(int index) {
    // This method is not a coroutine itself, so for an index outside the list it returns an
    // already finished task.
    if (index < 0 || index >= m_records.size())
        return []() -> QCoro::Task<> { co_return; }();
    return editAndSave(m_deps.dialogs, m_deps.favorites, m_records[index]);
}

QCoro::Task<> DevicesTabViewModel::deleteDevice(int index) {
    if (index < 0 || index >= m_records.size())
        co_return;
    // Copied before the question, because a rebuild during the wait can replace m_records and put
    // another device at this index.
    const FavoriteDevice record = m_records[index];
    FavoritesNotifier* favorites = m_deps.favorites;
    const QPointer<DevicesTabViewModel> mounted(this);
    const auto texts = currentTranslations();
    auto asked = m_deps.dialogs->confirm(texts->common().deleteFile(record.displayName()),
                                         texts->common().cannotBeUndone());
    const std::optional<bool> confirmed = co_await std::move(asked);
    // A refusal, no answer, or a tab that has gone all keep the device.
    if (!confirmed.value_or(false) || !mounted)
        co_return;
    // Removes by fingerprint, which still names the confirmed device if the list was reordered
    // meanwhile.
    RemoveFavoriteAction action{record.fingerprint};
    auto removed = favorites->dispatch(std::move(action));
    co_await std::move(removed);
}

QCoro::Task<> DevicesTabViewModel::moveDevice(int from, int to) {
    return m_deps.favorites->dispatch(MoveFavoriteAction{from, to});
}

QCoro::Task<> DevicesTabViewModel::renameDevice() {
    // The flow receives its own copy of the dependencies, which is why it can continue without
    // this model.
    return renameThisDevice(m_deps.rename);
}

} // namespace gp
