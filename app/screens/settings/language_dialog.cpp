/*
 * Shows the language choice and carries it out, and saves the bundled translation source of the
 * stored language. The rows are rebuilt from the stored setting and the loaded texts each time
 * they are read, and a change in either emits the signal that makes the view read them again. A
 * choice runs detached: it stores the setting, switches the texts, sets the tray up and then
 * closes the popup. The popup owns the model, so the coroutines keep a guarded pointer and their
 * own copy of the dependencies for what follows an await.
 */
#include "screens/settings/language_dialog.h"

#include "foundation/app_error.h"
#include "foundation/async.h"
#include "foundation/files/save_file.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/settings/settings_notifier.h"
#include "foundation/utils/platform.h"
#include "screens/navigation/navigator.h"
#include "texts/translations.h"

#include <QFile>
#include <QPointer>
#include <QSaveFile>

#include <memory>

namespace gp {

namespace {
const QString kLanguageDialogLogger = QStringLiteral("Settings");

// Row numbers are one ahead of the locale list because row 0 is "System": option 1 gives index 0,
// and with 22 locales option 22 gives index 21. Anything outside that range, such as -1 or 23,
// counts as "System" instead of reading past the list.
std::optional<AppLocale> optionLocale(int option) {
    if (option <= 0 || option > int(kAllLocales.size()))
        return std::nullopt;
    return kAllLocales[std::size_t(option - 1)];
}

QString tagOf(std::optional<AppLocale> locale) {
    return localeLanguageTag(locale.value_or(AppLocale::en));
}
} // namespace

QString translationSourcePath(std::optional<AppLocale> locale) {
    return QStringLiteral(":/assets/i18n/") + tagOf(locale) + QStringLiteral(".json");
}

QString suggestedTranslationName(std::optional<AppLocale> locale) {
    return currentTranslations()->appTitle() + QStringLiteral(" (") + tagOf(locale) +
           QStringLiteral(").json");
}

LanguageViewModel::LanguageViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)) {
    // Both sources matter: the setting moves the selected mark, and new texts change the label of
    // "System".
    connect(m_deps.settings, &NotifierBase::stateChanged, this, &LanguageViewModel::changed);
    connect(m_deps.locales, &LocaleSettings::translationsChanged, this,
            &LanguageViewModel::changed);
}

QVariantList LanguageViewModel::options() const {
    const std::optional<AppLocale> stored = m_deps.settings->state().locale;
    QVariantList rows;
    rows << QVariantMap{{QStringLiteral("label"),
                         m_deps.locales->currentTranslations()->languageChoice().languageSystem()},
                        {QStringLiteral("selected"), !stored}};
    for (const AppLocale locale : kAllLocales) {
        // Each language by its own name, which only its loaded texts know.
        const QString name =
            m_deps.locales->isLoaded(locale)
                ? m_deps.locales->translations(locale)->languageChoice().languageName()
                : QString();
        // An empty `stored` equals no locale, so exactly one row is selected: this one or
        // "System".
        rows << QVariantMap{{QStringLiteral("label"), name},
                            {QStringLiteral("selected"), stored == locale}};
    }
    return rows;
}

bool LanguageViewModel::canExport() const {
    return isDesktop();
}

QCoro::Task<> LanguageViewModel::start() {
    // The dialog may close while the texts load, which destroys the model; the guard keeps the
    // signal from a dead object.
    const QPointer<LanguageViewModel> self(this);
    LocaleSettings& locales = *m_deps.locales;
    co_await locales.loadAllLocales();
    if (self)
        emit self->changed();
}

void LanguageViewModel::choose(int option) {
    // The pointer and the locale are parameters, not captures: a coroutine copies its parameters
    // into its frame, while captures would die with this temporary lambda.
    runDetached(
        [](QPointer<LanguageViewModel> self, std::optional<AppLocale> locale) -> QCoro::Task<> {
            if (self)
                co_await self->applyLanguageChoice(locale);
        }(this, optionLocale(option)),
        QStringLiteral("Changing the language failed"), kLanguageDialogLogger);
}

QCoro::Task<> LanguageViewModel::applyLanguageChoice(std::optional<AppLocale> locale) {
    const QPointer<LanguageViewModel> self(this);
    // A copy, since the model and its `m_deps` may be gone after any of the awaits below.
    const Dependencies deps = m_deps;
    // The setting is stored first, so a failed write throws before the texts change and the dialog
    // stays open. The tray comes after the switch because it takes its texts from the current
    // language.
    co_await deps.settings->setLocale(locale);
    if (locale)
        co_await deps.locales->setAppLocale(*locale);
    else
        co_await deps.locales->useDeviceLocale();
    if (deps.initTray) {
        try {
            deps.initTray();
        } catch (const std::exception&) {
            // The tray keeps its old texts; the language has changed all the same.
        }
    }
    // A dialog the user has already dismissed is not closed a second time.
    if (self && !self->m_closed && deps.close)
        deps.close();
}

void LanguageViewModel::exportTranslation() {
    runDetached(
        [](QPointer<LanguageViewModel> self) -> QCoro::Task<> {
            if (self)
                co_await self->exportTranslationSource();
        }(this),
        QStringLiteral("Saving the translation source failed"), kLanguageDialogLogger);
}

QCoro::Task<> LanguageViewModel::exportTranslationSource() {
    const QPointer<LanguageViewModel> self(this);
    const Dependencies deps = m_deps;
    // The stored setting decides, not the language in use: "System" always gives English.
    const std::optional<AppLocale> stored = deps.settings->state().locale;
    QFile source(translationSourcePath(stored));
    if (!source.open(QIODevice::ReadOnly))
        co_return;
    // The source is read whole before the user is asked for a path, so an unreadable one ends the
    // export without showing a save dialog.
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError)
        co_return;
    const std::optional<QString> path = co_await deps.saveDialog(suggestedTranslationName(stored));
    if (!path || path->isEmpty())
        co_return;
    QSaveFile target(*path);
    // A short write counts as a failure too. QSaveFile writes to a temporary file and replaces the
    // target only on commit, so a failed export leaves an existing file as it was.
    const bool opened = target.open(QIODevice::WriteOnly) && target.write(bytes) == bytes.size();
    const std::optional<QString> failure =
        opened ? commitSaveFile(target) : std::optional<QString>(target.errorString());
    if (failure && self && !self->m_closed && deps.showError)
        deps.showError(*failure);
}

void showLanguageDialog(Navigator& navigator, LanguageViewModel::Dependencies deps) {
    // The close callback has to exist before the popup it closes, so both share this holder, which
    // is filled once the popup is made. The guarded pointer inside turns null when the popup is
    // destroyed.
    auto popup = std::make_shared<QPointer<QObject>>();
    deps.close = [popup] {
        if (*popup)
            QMetaObject::invokeMethod(popup->data(), "close");
    };
    auto model = std::make_unique<LanguageViewModel>(std::move(deps));
    QObject* dialog = navigator.createPopup(
        QUrl(QStringLiteral("qrc:/qt/qml/Glanceport/App/screens/settings/LanguageDialog.qml")),
        {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(model.get())}});
    *popup = dialog;
    // The signal is looked up by name at run time because the popup's type comes from QML and has
    // no C++ class to name here.
    QObject::connect(dialog, SIGNAL(closed()), model.get(), SLOT(dialogClosed()));
    LanguageViewModel* shown = model.release();
    // From here the popup owns the model and destroys it with itself.
    shown->setParent(dialog);
    runDetached(
        [](QPointer<Navigator> on, QPointer<QObject> opened) -> QCoro::Task<> {
            if (!on || !opened)
                co_return;
            auto route = on->showPopup(opened);
            co_await std::move(route);
        }(&navigator, dialog),
        QStringLiteral("The language dialog failed"), kLanguageDialogLogger);
    // Loading starts after the popup is on its way, so it opens without waiting; names still
    // missing are empty until `start` signals the change.
    runDetached(shown->start(), QStringLiteral("Loading the languages failed"),
                kLanguageDialogLogger);
}

} // namespace gp
