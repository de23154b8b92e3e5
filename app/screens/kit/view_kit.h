#pragma once
// What every view is handed besides its own view model: the texts of the current locale, the
// theme, the icons and the layout rules, and the locale with its reading direction.

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>

namespace gp {

class LayoutMetrics;
class LocaleSettings;
class RootViewModel;
class Tr;

class ViewKit : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* tr READ tr CONSTANT FINAL)
    Q_PROPERTY(QObject* theme READ theme CONSTANT FINAL)
    Q_PROPERTY(QObject* layout READ layout CONSTANT FINAL)
    Q_PROPERTY(QString iconFamily READ iconFamily CONSTANT FINAL)
    Q_PROPERTY(QLocale locale READ locale NOTIFY localeChanged FINAL)
    Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY localeChanged FINAL)

public:
    // The theme stays the caller's; the kit lives no longer than it.
    ViewKit(LocaleSettings& locales, RootViewModel* theme, QObject* parent = nullptr);

    QObject* tr() const;
    QObject* theme() const;
    QObject* layout() const;
    LayoutMetrics& layoutMetrics() const { return *m_layout; }
    QString iconFamily() const;
    QLocale locale() const;
    // Arabic (any right-to-left script) mirrors every view.
    bool rightToLeft() const;

    // The glyph of an icon's meaning as text in the icon font; empty for an unknown meaning.
    Q_INVOKABLE QString glyph(const QString& meaning) const;

signals:
    void localeChanged();

private:
    LocaleSettings& m_locales;
    QPointer<RootViewModel> m_theme;
    Tr* m_tr;
    LayoutMetrics* m_layout;
};

// The kit's painted items for QML ("import Glanceport.Kit"); once per process.
void registerKitTypes();

} // namespace gp
