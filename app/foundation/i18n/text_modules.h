#pragma once
// Loading the locales' text modules, and building translations objects from them.

#include "foundation/i18n/text_module.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <map>
#include <memory>

namespace gp {

// Where the texts of the locales other than English come from. A fake in tests.
class TextModules {
public:
    virtual ~TextModules() = default;
    // Makes the locale's module available; throws AppError when it cannot be loaded. A failed
    // load may be tried again.
    virtual QCoro::Task<> load(AppLocale locale) = 0;
    virtual bool isLoaded(AppLocale locale) const = 0;
    // A new object of a loaded locale; throws AppError when its module is not loaded.
    virtual std::unique_ptr<Translations> construct(AppLocale locale, PluralRule pluralRule,
                                                    TextOverrides overrides) const = 0;
};

// The modules as shared libraries "libglanceport-texts-<tag>.so" in one folder, loaded with
// QLibrary and never unloaded (their objects live as long as the process).
class LibraryTextModules : public TextModules {
public:
    // The folder that holds the app library itself, where the build and install put them.
    LibraryTextModules();
    explicit LibraryTextModules(QString folder);

    static QString defaultFolder();
    static QString fileName(AppLocale locale);

    QCoro::Task<> load(AppLocale locale) override;
    bool isLoaded(AppLocale locale) const override;
    std::unique_ptr<Translations> construct(AppLocale locale, PluralRule pluralRule,
                                            TextOverrides overrides) const override;

private:
    QString m_folder;
    std::map<AppLocale, const TextModule*> m_loaded;
};

// English is built at once; any other locale after its module has loaded. A load failure
// comes back through the task. Nothing is cached here.
QCoro::Task<std::shared_ptr<const Translations>> loadTranslations(TextModules& modules,
                                                                  AppLocale locale,
                                                                  PluralRule pluralRule = {},
                                                                  TextOverrides overrides = {});

// The synchronous form without rule or overrides: English, or a locale already loaded.
std::shared_ptr<const Translations> buildTranslations(const TextModules& modules, AppLocale locale);

} // namespace gp
