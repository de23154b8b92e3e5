#pragma once
// The welcome pages' measures as plain functions: how wide a card is and how much of the
// window it takes, how high the carousel must be for the longest card, the page dots and the
// language badges.

#include "foundation/i18n/app_locale.h"

#include <QFont>
#include <QString>

#include <optional>
#include <span>

namespace gp {

inline constexpr int kWelcomePageCount = 3;
// A card takes this share of the content column; the rest shows the neighbouring cards.
inline constexpr double kWelcomeCardShare = 0.88;
// A change of the viewport fraction smaller than this keeps the carousel's controller.
inline constexpr double kViewportFractionStep = 0.0001;
// The card's texts are laid out this much narrower than the card (margins and padding).
inline constexpr double kWelcomeCardTextInset = 60;
// What a card adds to its two texts: 48 of margins, 44 of inner padding, 56 of icon box, 16
// for the flexible gap and the 12 between title and description.
inline constexpr double kWelcomeCardChrome = 176;
// The description's and the subline's line height, in multiples of the font size.
inline constexpr double kWelcomeBodyLineHeight = 1.45;

double welcomeCardWidth(double contentWidth);
// The card width's share of the window, 0..1; 0.88 for a window without width.
double welcomeViewportFraction(double cardWidth, double windowWidth);
// Whether `next` replaces `last` (none yet: always).
bool viewportFractionMoved(std::optional<double> last, double next);

struct WelcomeCardText {
    QString title;
    QString description;
};

// The height of `text` wrapped at `width` in `font`; with `lineHeight` > 0 every line is
// lineHeight x the font's pixel size high, else the font's own line height.
double wrappedTextHeight(const QString& text, const QFont& font, double width,
                         double lineHeight = 0);
// The carousel's height: the tallest card, its texts laid out at card width - 60 (never
// below 0), rounded up.
double welcomeCardHeight(std::span<const WelcomeCardText> cards, double cardWidth,
                         const QFont& titleFont, const QFont& descriptionFont);

// The current page's dot is wide, the others round.
double pageDotWidth(int index, int currentPage);

// EN, AR, ..., ZH for both Chinese locales.
QString languageShortCode(AppLocale locale);
// A one-letter code gets the larger type.
double languageBadgeFontSize(const QString& code);
// How wide a language's name may get beside its badge; the window's width when the space is
// unbounded (not a number, infinite or negative).
double languageNameMaxWidth(double availableWidth, double windowWidth);

// A font of the type scale at the text scale, optionally bold.
QFont scaledFont(QFont font, double textScale, bool bold = false);

} // namespace gp
