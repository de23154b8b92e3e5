#pragma once
// The welcome pages' model: their texts, the page that shows and the step to the next one, the
// wheel and trackpad over the page, the language choice, and finishing, which runs the
// caller's onDone once at a time. The same model serves the pages over the first start's home
// and the pages reopened later; only onDone differs.

#include "foundation/i18n/app_locale.h"
#include "screens/welcome/language_choice.h"
#include "screens/welcome/welcome_carousel.h"
#include "screens/welcome/welcome_metrics.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QVariantList>

#include <functional>
#include <optional>

namespace gp {

class LocaleSettings;
class NotifierBase;

// What the welcome pages use of the app.
struct WelcomeServices {
    LocaleSettings* locales = nullptr;
    // What announces a new stored language setting, and that setting (none: follow the system).
    NotifierBase* settings = nullptr;
    std::function<std::optional<AppLocale>()> storedLocale;
    // Stores and applies a language setting.
    std::function<QCoro::Task<>(std::optional<AppLocale>)> setLocale;
    // Rebuilds the tray menu in the language in effect; none where there is no tray.
    std::function<QCoro::Task<>()> initTray;
    // The wheel and trackpad turn the cards only under a desktop's pointer.
    bool desktopPointer = true;
};

class WelcomeViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString headline READ headline NOTIFY textsChanged FINAL)
    Q_PROPERTY(QString subline READ subline NOTIFY textsChanged FINAL)
    // Each page: {icon (a meaning of the icon table), title, description}.
    Q_PROPERTY(QVariantList pages READ pages NOTIFY textsChanged FINAL)
    Q_PROPERTY(int pageCount READ pageCount CONSTANT FINAL)
    Q_PROPERTY(int currentPage READ currentPage NOTIFY currentPageChanged FINAL)
    Q_PROPERTY(bool isLastPage READ isLastPage NOTIFY currentPageChanged FINAL)
    Q_PROPERTY(QVariantList dotWidths READ dotWidths NOTIFY currentPageChanged FINAL)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY buttonChanged FINAL)
    // The label's key: "welcome_next_page" or "welcome_get_started".
    Q_PROPERTY(QString buttonKey READ buttonKey NOTIFY buttonChanged FINAL)
    Q_PROPERTY(bool finishing READ finishing NOTIFY finishingChanged FINAL)
    // "Get started" waits while finishing runs; "Next" does not.
    Q_PROPERTY(bool buttonEnabled READ buttonEnabled NOTIFY buttonChanged FINAL)
    Q_PROPERTY(bool animating READ animating NOTIFY animatingChanged FINAL)
    Q_PROPERTY(bool pointerOverCards READ pointerOverCards WRITE setPointerOverCards NOTIFY
                   pointerOverCardsChanged FINAL)
    Q_PROPERTY(bool desktopPointer READ desktopPointer CONSTANT FINAL)
    // Every language's texts have been loaded (or their loading failed).
    Q_PROPERTY(bool localesLoaded READ localesLoaded NOTIFY localesLoadedChanged FINAL)
    Q_PROPERTY(int dotAnimationMillis READ dotAnimationMillis CONSTANT FINAL)
    Q_PROPERTY(int labelFadeMillis READ labelFadeMillis CONSTANT FINAL)
    Q_PROPERTY(QObject* metrics READ metrics CONSTANT FINAL)
    Q_PROPERTY(QObject* carousel READ carousel CONSTANT FINAL)
    Q_PROPERTY(QObject* languages READ languages CONSTANT FINAL)

public:
    // Runs when the user finishes or skips the pages; a failure leaves them open.
    using OnDone = std::function<QCoro::Task<>()>;

    // Starts loading every language's texts, so the language list names each in its own.
    WelcomeViewModel(WelcomeServices services, OnDone onDone, QObject* parent = nullptr);

    QString headline() const;
    QString subline() const;
    QVariantList pages() const;
    int pageCount() const { return kWelcomePageCount; }
    int currentPage() const { return m_carousel->currentPage(); }
    bool isLastPage() const { return currentPage() == kWelcomePageCount - 1; }
    QVariantList dotWidths() const;
    QString buttonLabel() const;
    QString buttonKey() const;
    bool finishing() const { return m_finishing; }
    bool buttonEnabled() const { return !(isLastPage() && m_finishing); }
    bool animating() const { return m_carousel->animating(); }
    bool pointerOverCards() const { return m_pointerOverCards; }
    void setPointerOverCards(bool over);
    bool desktopPointer() const { return m_services.desktopPointer; }
    bool localesLoaded() const { return m_localesLoaded; }
    int dotAnimationMillis() const { return 250; }
    int labelFadeMillis() const { return 250; }
    WelcomeMetrics* metrics() const { return m_metrics; }
    WelcomeCarousel* carousel() const { return m_carousel; }
    LanguageChoice* languages() const { return m_languages; }

    // The page animation: nothing while one runs, for a page outside 0..pageCount-1 or for the
    // current page. Answers whether it started.
    bool animateWelcomePage(int pageCount, int page, bool scrollToTop = false);
    // The bottom button: the next page, or finishing on the last one.
    Q_INVOKABLE void pressButton();
    Q_INVOKABLE void nextPage();
    Q_INVOKABLE void finishWelcome();
    // A wheel or trackpad step over the page: answers whether the page takes it (else it goes
    // on to the scroll view or to others). `scrollExtent` is how far the page can scroll.
    Q_INVOKABLE bool scrollSignal(QPointF pixelDelta, QPoint angleDelta, double scrollExtent);

signals:
    void textsChanged();
    void currentPageChanged();
    void buttonChanged();
    void finishingChanged();
    void animatingChanged();
    void pointerOverCardsChanged();
    void localesLoadedChanged();

private:
    // Awaits onDone; the model may be gone by its end.
    static QCoro::Task<> loadAllLocalesAndRefresh(QPointer<WelcomeViewModel> page);
    static QCoro::Task<> finish(QPointer<WelcomeViewModel> page, OnDone onDone);
    void setFinishing(bool finishing);
    void chooseLanguage(AppLocale locale);
    void updateCards();

    WelcomeServices m_services;
    OnDone m_onDone;
    WelcomeMetrics* m_metrics;
    WelcomeCarousel* m_carousel;
    LanguageChoice* m_languages;
    bool m_finishing = false;
    bool m_pointerOverCards = false;
    bool m_localesLoaded = false;
};

} // namespace gp
