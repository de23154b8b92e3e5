#pragma once
// The About page's model: the app icon sharp at the window's pixel ratio, the name, the
// version line, the copyright line, the maker's link and the descriptive texts, and what its
// buttons open. The texts follow the language.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

namespace gp {

class LocaleSettings;

// "© <year> <maker>".
QString copyrightLine(int year);
// The host name of a web address, shown on its link.
QString linkHost(const QString& url);

class AboutViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUrl iconSource READ iconSource CONSTANT FINAL)
    Q_PROPERTY(QString productName READ productName CONSTANT FINAL)
    // Empty (and not shown) while there is no version.
    Q_PROPERTY(QString versionLine READ versionLine NOTIFY textsChanged FINAL)
    Q_PROPERTY(QString copyright READ copyright CONSTANT FINAL)
    Q_PROPERTY(QString makerHost READ makerHost CONSTANT FINAL)
    Q_PROPERTY(QString description READ description NOTIFY textsChanged FINAL)
    Q_PROPERTY(QString platformLine READ platformLine NOTIFY textsChanged FINAL)
    Q_PROPERTY(QString licensesLabel READ licensesLabel NOTIFY textsChanged FINAL)
    Q_PROPERTY(QString termsLabel READ termsLabel NOTIFY textsChanged FINAL)
    Q_PROPERTY(QString privacyLabel READ privacyLabel NOTIFY textsChanged FINAL)

public:
    struct Dependencies {
        LocaleSettings* locales = nullptr;
        QString version;
        // The window's pixel ratio, read when the page is made.
        double devicePixelRatio = 1;
        std::function<QDateTime()> now;
        std::function<void(QString)> openUrl;
        std::function<void()> openLicenses;
    };

    explicit AboutViewModel(Dependencies dependencies, QObject* parent = nullptr);

    QUrl iconSource() const { return m_icon; }
    QString productName() const;
    QString versionLine() const;
    QString copyright() const { return m_copyright; }
    QString makerHost() const;
    QString description() const;
    QString platformLine() const;
    QString licensesLabel() const;
    QString termsLabel() const;
    QString privacyLabel() const;

    Q_INVOKABLE void openMakerSite();
    Q_INVOKABLE void openTerms();
    Q_INVOKABLE void openPrivacy();
    Q_INVOKABLE void openLicenses();
    // A wrapping row whose lines are each centred in `available`: for buttons of these widths
    // and one height, {"x": [...], "y": [...], "height": total}; in reading order, from the
    // right when `mirrored`.
    Q_INVOKABLE QVariantMap centredRow(const QVariantList& widths, qreal height, qreal available,
                                       qreal spacing, bool mirrored) const;

signals:
    void textsChanged();

private:
    Dependencies m_deps;
    QUrl m_icon;
    QString m_copyright;
};

} // namespace gp
