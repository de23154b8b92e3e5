/*
 * Loads the texts of the locales other than English from shared libraries and builds translations
 * objects through the create function each library exports. load() validates a module and records
 * its descriptor in m_loaded, which construct() then reads, so a load must have succeeded first.
 * loadTranslations performs both steps in that order, while buildTranslations skips the load and
 * throws for a locale that needs one. English is built directly, without a module.
 */
#include "foundation/i18n/text_modules.h"

#include "foundation/app_error.h"
#include "foundation/utils/install_paths.h"
#include "texts/translations.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace gp {

LibraryTextModules::LibraryTextModules() : LibraryTextModules(defaultFolder()) {}

LibraryTextModules::LibraryTextModules(QString folder) : m_folder(std::move(folder)) {}

QString LibraryTextModules::defaultFolder() {
    return installPaths().libraryFolder;
}

QString LibraryTextModules::fileName(AppLocale locale) {
    return QStringLiteral("libglanceport-texts-%1.so").arg(localeLanguageTag(locale));
}

QCoro::Task<> LibraryTextModules::load(AppLocale locale) {
    // Nothing in this coroutine suspends, so the disk access and linking run in one go on the
    // calling thread. Its exceptions reach the caller through the task.
    if (m_loaded.count(locale))
        co_return;
    const QString path = QDir(m_folder).filePath(fileName(locale));
    // QLibrary would try variants of a missing name and report the last of them.
    if (!QFileInfo::exists(path))
        throw AppError(QStringLiteral("Failed to load texts of %1: %2 is missing")
                           .arg(localeLanguageTag(locale), path));
    // QLibrary's destructor does not unload, so this local object may go away while the descriptor
    // kept in m_loaded stays valid.
    QLibrary library(path);
    // Unloading would pull the code from under the objects it built, so the library is kept.
    if (!library.load())
        throw AppError(QStringLiteral("Failed to load texts of %1: %2")
                           .arg(localeLanguageTag(locale), library.errorString()));
    auto entry = reinterpret_cast<TextModuleEntry>(library.resolve(kTextModuleEntryName));
    const TextModule* module = entry ? entry() : nullptr;
    // The version is compared before the other fields, as another version could lay them out
    // differently. The locale test catches a module stored under another locale's file name.
    // Failing here records nothing, so a later call starts afresh.
    if (!module || module->abiVersion != kTextModuleAbiVersion || module->locale != locale ||
        !module->create)
        throw AppError(
            QStringLiteral("Not a text module of %1: %2").arg(localeLanguageTag(locale), path));
    m_loaded[locale] = module;
}

bool LibraryTextModules::isLoaded(AppLocale locale) const {
    return m_loaded.count(locale) > 0;
}

std::unique_ptr<Translations> LibraryTextModules::construct(AppLocale locale, PluralRule pluralRule,
                                                            TextOverrides overrides) const {
    const auto it = m_loaded.find(locale);
    const TextModule* module = it == m_loaded.end() ? nullptr : it->second;
    if (!module)
        throw AppError(QStringLiteral("Texts of %1 are not loaded").arg(localeLanguageTag(locale)));
    // create hands over a raw pointer; wrapping it at once settles who deletes it.
    return std::unique_ptr<Translations>(
        module->create(std::move(pluralRule), std::move(overrides)));
}

QCoro::Task<std::shared_ptr<const Translations>> loadTranslations(TextModules& modules,
                                                                  AppLocale locale,
                                                                  PluralRule pluralRule,
                                                                  TextOverrides overrides) {
    if (locale == AppLocale::en)
        co_return std::make_shared<const Translations>(std::move(pluralRule), std::move(overrides));
    // modules is held by reference across this wait and must outlive the task; the rule and
    // overrides are the coroutine's own copies.
    co_await modules.load(locale);
    co_return std::shared_ptr<const Translations>(
        modules.construct(locale, std::move(pluralRule), std::move(overrides)));
}

std::shared_ptr<const Translations> buildTranslations(const TextModules& modules,
                                                      AppLocale locale) {
    if (locale == AppLocale::en)
        return std::make_shared<const Translations>();
    // An empty rule makes pluralText fall back to the built-in rule of the locale's language.
    return std::shared_ptr<const Translations>(modules.construct(locale, {}, {}));
}

} // namespace gp
