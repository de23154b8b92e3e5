#include "screens/about/about_view_model.h"

#include "foundation/i18n/locale_settings.h"
#include "foundation/utils/link_addresses.h"
#include "foundation/utils/platform.h"
#include "screens/home/home_navigation.h"
#include "texts/translations.h"

namespace gp {

QString copyrightLine(int year) {
    return QStringLiteral("© ") + QString::number(year) + QLatin1Char(' ') +
           QString::fromLatin1(kMakerName);
}

QString linkHost(const QString& url) { return QUrl(url).host(); }

AboutViewModel::AboutViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)),
      m_icon(QStringLiteral("qrc:/") + appIconPath(m_deps.devicePixelRatio)),
      m_copyright(copyrightLine(
          (m_deps.now ? m_deps.now() : QDateTime::currentDateTime()).date().year())) {
    connect(m_deps.locales, &LocaleSettings::translationsChanged, this,
            &AboutViewModel::textsChanged);
}

// The product's name is the same in every language.
QString AboutViewModel::productName() const { return QStringLiteral("Glanceport"); }

QString AboutViewModel::versionLine() const {
    if (m_deps.version.isEmpty())
        return {};
    return m_deps.locales->currentTranslations()->aboutPage().version(m_deps.version);
}

QString AboutViewModel::makerHost() const { return linkHost(QString::fromLatin1(kMakerSiteUrl)); }

QString AboutViewModel::description() const {
    return m_deps.locales->currentTranslations()->aboutPage().aboutDescription();
}

QString AboutViewModel::platformLine() const {
    const auto texts = m_deps.locales->currentTranslations();
    if (isCurrentPlatformIn({TargetPlatform::ios, TargetPlatform::macos}))
        return texts->aboutPage().appStoreHint();
    return texts->aboutPage().supportedPlatforms();
}

QString AboutViewModel::licensesLabel() const {
    return m_deps.locales->currentTranslations()->aboutPage().licenses();
}

QString AboutViewModel::termsLabel() const {
    return m_deps.locales->currentTranslations()->aboutPage().termsOfUse();
}

QString AboutViewModel::privacyLabel() const {
    return m_deps.locales->currentTranslations()->aboutPage().privacyPolicy();
}

void AboutViewModel::openMakerSite() { m_deps.openUrl(QString::fromLatin1(kMakerSiteUrl)); }
void AboutViewModel::openTerms() { m_deps.openUrl(QString::fromLatin1(kTermsOfUseUrl)); }
void AboutViewModel::openPrivacy() { m_deps.openUrl(QString::fromLatin1(kPrivacyPolicyUrl)); }
void AboutViewModel::openLicenses() { m_deps.openLicenses(); }

} // namespace gp
