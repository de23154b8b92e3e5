#include "screens/about/about_view_model.h"

#include "foundation/i18n/locale_settings.h"
#include "foundation/utils/link_addresses.h"
#include "foundation/utils/platform.h"
#include "screens/home/home_navigation.h"
#include "texts/translations.h"

#include <algorithm>

namespace gp {

QString copyrightLine(int year) {
    return QStringLiteral("© ") + QString::number(year) + QLatin1Char(' ') +
           QString::fromLatin1(kMakerName);
}

QString linkHost(const QString& url) {
    return QUrl(url).host();
}

AboutViewModel::AboutViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)),
      m_icon(QStringLiteral("qrc:/") + appIconPath(m_deps.devicePixelRatio)),
      m_copyright(
          copyrightLine((m_deps.now ? m_deps.now() : QDateTime::currentDateTime()).date().year())) {
    connect(m_deps.locales, &LocaleSettings::translationsChanged, this,
            &AboutViewModel::textsChanged);
}

// The product's name is the same in every language.
QString AboutViewModel::productName() const {
    return QStringLiteral("Glanceport");
}

QString AboutViewModel::versionLine() const {
    if (m_deps.version.isEmpty())
        return {};
    return m_deps.locales->currentTranslations()->aboutPage().version(m_deps.version);
}

QString AboutViewModel::makerHost() const {
    return linkHost(QString::fromLatin1(kMakerSiteUrl));
}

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

// This and the other open methods call their callback without checking it; an empty std::function
// would throw.
void AboutViewModel::openMakerSite() {
    m_deps.openUrl(QString::fromLatin1(kMakerSiteUrl));
}
void AboutViewModel::openTerms() {
    m_deps.openUrl(QString::fromLatin1(kTermsOfUseUrl));
}
void AboutViewModel::openPrivacy() {
    m_deps.openUrl(QString::fromLatin1(kPrivacyPolicyUrl));
}
void AboutViewModel::openLicenses() {
    m_deps.openLicenses();
}

// Fills lines greedily, then centres each one. With widths 100, 100, 100, height 40, available 250
// and spacing 10, the first line takes two buttons (210 wide) at x 20 and 130, and the third sits
// at x 75, y 50, for a total height of 90. Mirrored, the first line's x values become 130 and 20.
QVariantMap AboutViewModel::centredRow(const QVariantList& widths, qreal height, qreal available,
                                       qreal spacing, bool mirrored) const {
    QVariantList xs, ys;
    // Zeros for every button first, so that the loop below can assign by index.
    for (int i = 0; i < widths.size(); ++i) {
        xs << 0.0;
        ys << 0.0;
    }
    qreal y = 0;
    int first = 0;
    while (first < widths.size()) {
        // As many as fit on this line, at least one.
        int end = first + 1;
        qreal used = widths[first].toReal();
        while (end < widths.size() && used + spacing + widths[end].toReal() <= available) {
            used += spacing + widths[end].toReal();
            ++end;
        }
        // A single button wider than the row would give a negative margin, so it is held at 0.
        qreal x = std::max<qreal>(0, (available - used) / 2);
        for (int i = first; i < end; ++i) {
            const qreal w = widths[i].toReal();
            xs[i] = mirrored ? available - x - w : x;
            ys[i] = y;
            x += w + spacing;
        }
        first = end;
        // The gap is added only when another line follows, which leaves y as the exact total
        // height at the end.
        y += height + (first < widths.size() ? spacing : 0);
    }
    return {{QStringLiteral("x"), xs},
            {QStringLiteral("y"), ys},
            {QStringLiteral("height"), widths.isEmpty() ? 0.0 : y}};
}

} // namespace gp
