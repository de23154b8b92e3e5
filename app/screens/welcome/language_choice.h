#pragma once
// The language drop-down's model: the 22 languages in their order, each with its tag as the
// value, its short code for the badge and its name in its own language (the tag until its
// texts are loaded), which one the closed button shows, and the choice of one.

#include "foundation/i18n/app_locale.h"

#include <QObject>
#include <QVariantList>

#include <functional>
#include <optional>

namespace gp {

class LocaleSettings;
class NotifierBase;

class LanguageChoice : public QObject {
    Q_OBJECT
    // Each entry: {tag, code, name}.
    Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged FINAL)
    // The stored choice's tag; empty while the app follows the system's language.
    Q_PROPERTY(QString selectedTag READ selectedTag NOTIFY selectionChanged FINAL)
    // The entry the closed button shows: the stored choice, else the language in effect.
    Q_PROPERTY(int shownIndex READ shownIndex NOTIFY selectionChanged FINAL)
    // The space the button has (NaN or below 0: unbounded) and the window's width.
    Q_PROPERTY(
        double availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY widthChanged FINAL)
    Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY widthChanged FINAL)
    Q_PROPERTY(double nameMaxWidth READ nameMaxWidth NOTIFY widthChanged FINAL)

public:
    struct Source {
        LocaleSettings* locales = nullptr;
        // What announces a new stored choice, and the choice (none: follow the system).
        NotifierBase* settings = nullptr;
        std::function<std::optional<AppLocale>()> storedLocale;
    };

    LanguageChoice(Source source, std::function<void(AppLocale)> onChanged,
                   QObject* parent = nullptr);

    QVariantList entries() const { return m_entries; }
    QString selectedTag() const;
    int shownIndex() const;
    double availableWidth() const { return m_availableWidth; }
    void setAvailableWidth(double width);
    double windowWidth() const { return m_windowWidth; }
    void setWindowWidth(double width);
    double nameMaxWidth() const;

    // The entry with that tag; nothing for a tag that names no language.
    Q_INVOKABLE void choose(const QString& tag);
    // Reads every language's name again (after more of them were loaded).
    void refresh();

signals:
    void entriesChanged();
    void selectionChanged();
    void widthChanged();

private:
    Source m_source;
    std::function<void(AppLocale)> m_onChanged;
    QVariantList m_entries;
    double m_availableWidth = -1;
    double m_windowWidth = 0;
};

} // namespace gp
