/*
 * Joins the texts, the card carousel, the language list and the button into one model for the
 * welcome view. New translations first have the cards measured again and then make the view read
 * its texts anew. The button turns pages until the last one, where it runs the done callback;
 * wheel steps turn pages through the same animateWelcomePage(), which refuses while an animation
 * runs. Loading the languages and finishing are detached coroutines that hold this object by
 * QPointer, because it may be gone when they resume.
 */
#include "screens/welcome/welcome_view_model.h"

#include "foundation/app_error.h"
#include "foundation/async.h"
#include "foundation/i18n/locale_settings.h"
#include "foundation/logging/logger.h"
#include "texts/translations.h"

#include <cmath>

namespace gp {

namespace {

const Logger& welcomeLog() {
    return Logger::get(QStringLiteral("WelcomePage"));
}

// Takes the services by value, so the coroutine keeps working if the view model is destroyed while
// it waits.
QCoro::Task<> applyLanguage(WelcomeServices services, AppLocale locale) {
    try {
        co_await services.setLocale(locale);
    } catch (const std::exception& e) {
        welcomeLog().warning(QStringLiteral("Could not change the language"), errorText(e));
        // A failed change ends here, so the tray is not rebuilt for a language that did not take
        // effect.
        co_return;
    }
    if (!services.initTray)
        co_return;
    try {
        co_await services.initTray();
    } catch (const std::exception& e) {
        // The tray keeps its old texts; nothing else depends on them.
        welcomeLog().fine(QStringLiteral("Rebuilding the tray menu failed: ") + errorText(e));
    }
}

} // namespace

// The parameter is moved into m_services first, so the later initialisers have to read the member.
// The metrics must exist before the carousel, which keeps a reference to them.
WelcomeViewModel::WelcomeViewModel(WelcomeServices services, OnDone onDone, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_onDone(std::move(onDone)),
      m_metrics(new WelcomeMetrics(this)),
      m_carousel(new WelcomeCarousel(*m_metrics, kWelcomePageCount, this)),
      m_languages(new LanguageChoice(
          {m_services.locales, m_services.settings, m_services.storedLocale},
          [this](AppLocale locale) { chooseLanguage(locale); }, this)) {
    connect(m_carousel, &WelcomeCarousel::currentPageChanged, this, [this] {
        emit currentPageChanged();
        // The button's label and key depend on whether this is the last page, so they are
        // announced along with it.
        emit buttonChanged();
    });
    connect(m_carousel, &WelcomeCarousel::animatingChanged, this,
            &WelcomeViewModel::animatingChanged);
    if (m_services.locales) {
        connect(m_services.locales, &LocaleSettings::translationsChanged, this, [this] {
            updateCards();
            emit textsChanged();
            emit buttonChanged();
        });
        runDetached(loadAllLocalesAndRefresh(this), QStringLiteral("Loading the languages failed"),
                    QStringLiteral("WelcomePage"));
    }
    // Measures the cards at once with the texts at hand; texts that arrive later come through the
    // handler above.
    updateCards();
}

namespace {
std::shared_ptr<const Translations> textsOf(LocaleSettings* locales) {
    return locales ? locales->currentTranslations() : currentTranslations();
}
} // namespace

QString WelcomeViewModel::headline() const {
    return textsOf(m_services.locales)->welcome().introTitle();
}

QString WelcomeViewModel::subline() const {
    return textsOf(m_services.locales)->welcome().introBody();
}

QVariantList WelcomeViewModel::pages() const {
    const auto& texts = textsOf(m_services.locales)->welcome();
    const auto page = [](const char* icon, const QString& title, const QString& description) {
        return QVariantMap{{QStringLiteral("icon"), QString::fromLatin1(icon)},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("description"), description}};
    };
    // The number of pages here has to match kWelcomePageCount, which the carousel and the dots
    // count with.
    return {page("monitor", texts.captureTitle(), texts.captureBody()),
            page("pairing", texts.pairTitle(), texts.pairBody()),
            page("gallery", texts.galleryTitle(), texts.galleryBody())};
}

void WelcomeViewModel::updateCards() {
    QList<WelcomeCardText> cards;
    // Takes the strings from pages(), so the height is measured for the same texts that the view
    // is given.
    for (const QVariant& page : pages()) {
        const QVariantMap map = page.toMap();
        cards.append({map.value(QStringLiteral("title")).toString(),
                      map.value(QStringLiteral("description")).toString()});
    }
    m_metrics->setCards(std::move(cards));
}

QVariantList WelcomeViewModel::dotWidths() const {
    QVariantList widths;
    // On the middle page this gives 8, 24 and 8.
    for (int index = 0; index < kWelcomePageCount; ++index)
        widths << pageDotWidth(index, currentPage());
    return widths;
}

QString WelcomeViewModel::buttonLabel() const {
    const auto& texts = textsOf(m_services.locales)->welcome();
    return isLastPage() ? texts.getStarted() : texts.next();
}

QString WelcomeViewModel::buttonKey() const {
    return isLastPage() ? QStringLiteral("welcome_get_started")
                        : QStringLiteral("welcome_next_page");
}

void WelcomeViewModel::setPointerOverCards(bool over) {
    // Without a desktop pointer the flag is never changed, and scrollSignal() turns every step
    // down as well.
    if (!m_services.desktopPointer || over == m_pointerOverCards)
        return;
    m_pointerOverCards = over;
    emit pointerOverCardsChanged();
}

bool WelcomeViewModel::animateWelcomePage(int pageCount, int page, bool scrollToTop) {
    // A refused call changes nothing. Because the range is checked here, callers may pass the
    // current page plus or minus one.
    if (animating() || page < 0 || page >= pageCount || page == currentPage())
        return false;
    m_carousel->animateTo(page, scrollToTop);
    return true;
}

void WelcomeViewModel::pressButton() {
    if (isLastPage())
        finishWelcome();
    else
        nextPage();
}

void WelcomeViewModel::nextPage() {
    animateWelcomePage(kWelcomePageCount, currentPage() + 1, true);
}

void WelcomeViewModel::finishWelcome() {
    // Further presses are ignored until finish() clears the flag, which it does after a failure
    // too.
    if (m_finishing)
        return;
    setFinishing(true);
    // The callback is handed over as a copy, so it outlives this object if finishing closes the
    // pages.
    runDetached(finish(this, m_onDone), QStringLiteral("Finishing the welcome pages failed"),
                QStringLiteral("WelcomePage"));
}

QCoro::Task<> WelcomeViewModel::loadAllLocalesAndRefresh(QPointer<WelcomeViewModel> page) {
    try {
        // The page can be used unchecked here, since the coroutine runs up to this wait while the
        // constructor is still at work.
        co_await page->m_services.locales->loadAllLocales();
    } catch (const std::exception& e) {
        // The list then names the languages that did load, and shows the others' tags.
        welcomeLog().warning(QStringLiteral("Could not load the texts of every language"),
                             errorText(e));
    }
    // The page may have been closed during the wait; the QPointer is then null and nothing of it
    // may be touched.
    if (!page)
        co_return;
    page->m_languages->refresh();
    // Set after a failed load too: it says that loading has ended, not that every language is
    // there.
    page->m_localesLoaded = true;
    emit page->localesLoadedChanged();
}

QCoro::Task<> WelcomeViewModel::finish(QPointer<WelcomeViewModel> page, OnDone onDone) {
    try {
        if (onDone)
            co_await onDone();
    } catch (const std::exception& e) {
        // The pages stay, so the user can try again; nothing leaves the button's call.
        welcomeLog().warning(QStringLiteral("Could not finish the welcome pages"), errorText(e));
    }
    // Calling onDone may have destroyed the page, so the flag is cleared only if it still exists.
    if (page)
        page->setFinishing(false);
}

void WelcomeViewModel::setFinishing(bool finishing) {
    if (finishing == m_finishing)
        return;
    m_finishing = finishing;
    emit finishingChanged();
    emit buttonChanged();
}

// Decides whether a wheel or touchpad step turns a page. True means the step was used up here,
// false that it was not taken.
bool WelcomeViewModel::scrollSignal(QPointF pixelDelta, QPoint angleDelta, double scrollExtent) {
    if (!m_services.desktopPointer)
        return false;
    // Away from the cards, a page that can scroll keeps its scrolling.
    if (!m_pointerOverCards && scrollExtent > 0)
        return false;
    // Qt's deltas are positive for a step up or left; a step down or right turns forward.
    const QPointF step = pixelDelta.isNull() ? QPointF(angleDelta) : pixelDelta;
    // The larger movement decides, and the vertical one wins a tie. An angle delta of (0, -120)
    // gives 120, which turns to the next page.
    const double delta = std::abs(step.y()) >= std::abs(step.x()) ? -step.y() : -step.x();
    if (delta == 0)
        return false;
    const int target = currentPage() + (delta > 0 ? 1 : -1);
    const bool inRange = target >= 0 && target < kWelcomePageCount;
    // At the first or last page an outward step is not taken, for example a step up on page 0 with
    // target -1. During an animation it is still used up.
    if (!inRange && !animating())
        return false;
    // While a page animation runs, further steps are swallowed.
    if (inRange)
        animateWelcomePage(kWelcomePageCount, target);
    return true;
}

void WelcomeViewModel::chooseLanguage(AppLocale locale) {
    if (!m_services.setLocale)
        return;
    // The coroutine gets its own copy of the services; the list shows the new language once its
    // source announces the change.
    runDetached(applyLanguage(m_services, locale), QStringLiteral("Changing the language failed"),
                QStringLiteral("WelcomePage"));
}

} // namespace gp
