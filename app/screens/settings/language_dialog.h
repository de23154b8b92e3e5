#pragma once
// The language dialog: "System" and the 22 locales, each named in its own language once its
// texts are loaded; a choice applies the language, stores it, sets the tray up again in it and
// closes the dialog. On desktops it also saves the translation source of the stored language
// to a file the user picks.

#ifndef Q_MOC_RUN
#include "foundation/i18n/app_locale.h"
#endif

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariantList>

#include <functional>
#include <optional>

namespace gp {

class LocaleSettings;
class Navigator;
class NoticeHost;
class SettingsNotifier;

// The bundled translation source of a stored language: English for "System".
QString translationSourcePath(std::optional<AppLocale> locale);
// "Glanceport (<tag>).json", "en" for "System".
QString suggestedTranslationName(std::optional<AppLocale> locale);

class LanguageViewModel : public QObject {
    Q_OBJECT
    // One row per option: "label" and "selected".
    Q_PROPERTY(QVariantList options READ options NOTIFY changed FINAL)
    Q_PROPERTY(bool canExport READ canExport CONSTANT FINAL)

public:
    struct Dependencies {
        LocaleSettings* locales = nullptr;
        SettingsNotifier* settings = nullptr;
        // Sets the tray up again in the current language.
        std::function<void()> initTray;
        // The chosen path, or none when cancelled.
        std::function<QCoro::Task<std::optional<QString>>(QString suggestedName)> saveDialog;
        std::function<void(QString)> showError;
        std::function<void()> close;
    };

    explicit LanguageViewModel(Dependencies dependencies, QObject* parent = nullptr);

    QVariantList options() const;
    bool canExport() const;

    // Loads every locale's texts, so that each option shows its name.
    QCoro::Task<> start();
    // Option 0 is "System", option i the locale at i - 1.
    Q_INVOKABLE void choose(int option);
    QCoro::Task<> applyLanguageChoice(std::optional<AppLocale> locale);
    Q_INVOKABLE void exportTranslation();
    QCoro::Task<> exportTranslationSource();

public slots:
    void dialogClosed() { m_closed = true; }

signals:
    void changed();

private:
    Dependencies m_deps;
    bool m_closed = false;
};

// Opens the dialog over the navigator; it closes itself after a choice.
void showLanguageDialog(Navigator& navigator, LanguageViewModel::Dependencies dependencies);

} // namespace gp
