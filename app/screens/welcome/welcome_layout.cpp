/*
 * Works out the welcome pages' sizes and fonts without keeping anything between calls. The card
 * height is the most involved result: it wraps both texts of each card at the card's inner width,
 * adds the fixed parts and takes the tallest card. Several functions replace input that gives no
 * usable size, such as a window without width, by a fallback.
 */
#include "screens/welcome/welcome_layout.h"

#include <QFontInfo>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace gp {

double welcomeCardWidth(double contentWidth) {
    return contentWidth * kWelcomeCardShare;
}

double welcomeViewportFraction(double cardWidth, double windowWidth) {
    if (windowWidth == 0 || std::isnan(windowWidth))
        return kWelcomeCardShare;
    const double fraction = cardWidth / windowWidth;
    // A card width of NaN has to be caught before the clamp, which would let it through. For
    // example, a column of 1000 gives a card of 880, and in a window of 1100 a fraction of 0.8.
    return std::isnan(fraction) ? kWelcomeCardShare : std::clamp(fraction, 0.0, 1.0);
}

bool viewportFractionMoved(std::optional<double> last, double next) {
    return !last || std::abs(next - *last) >= kViewportFractionStep;
}

double wrappedTextHeight(const QString& text, const QFont& font, double width, double lineHeight) {
    QTextLayout layout(text, font);
    QTextOption option;
    // The wrapping of a QML Text with Text.Wrap.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // A font set in points reports a pixel size of -1; QFontInfo then gives the size in use.
    const int pixelSize = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    const double fixedLine = lineHeight > 0 ? lineHeight * pixelSize : 0;
    double height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides where the line breaks, so it must be set before the next line is
        // created. At 16 px and a factor of 1.45 each line counts 23.2, three of them 69.6.
        line.setLineWidth(std::max(0.0, width));
        height += fixedLine > 0 ? fixedLine : line.height();
    }
    layout.endLayout();
    return height;
}

double welcomeCardHeight(std::span<const WelcomeCardText> cards, double cardWidth,
                         const QFont& titleFont, const QFont& descriptionFont) {
    const double textWidth = std::max(0.0, cardWidth - kWelcomeCardTextInset);
    double tallest = 0;
    for (const WelcomeCardText& card : cards) {
        const double height =
            kWelcomeCardChrome + wrappedTextHeight(card.title, titleFont, textWidth) +
            wrappedTextHeight(card.description, descriptionFont, textWidth, kWelcomeBodyLineHeight);
        // Texts of 28 and 69.6 make 273.6 with the fixed 176, rounded up to 274. Without cards the
        // result stays 0.
        tallest = std::max(tallest, std::ceil(height));
    }
    return tallest;
}

double pageDotWidth(int index, int currentPage) {
    return index == currentPage ? 24 : 8;
}

QString languageShortCode(AppLocale locale) {
    return languageCode(locale).toUpper();
}

double languageBadgeFontSize(const QString& code) {
    return code.size() == 1 ? 17.92 : 12.8;
}

double languageNameMaxWidth(double availableWidth, double windowWidth) {
    const bool unbounded =
        std::isnan(availableWidth) || std::isinf(availableWidth) || availableWidth < 0;
    return std::max(0.0, (unbounded ? windowWidth : availableWidth) - 92);
}

QFont scaledFont(QFont font, double textScale, bool bold) {
    // A font sized in pixels stays so, rounded and at least 1: 15 px at 1.5 becomes 23. One sized
    // in points keeps its fraction.
    if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * textScale))));
    else
        font.setPointSizeF(font.pointSizeF() * textScale);
    if (bold)
        font.setWeight(QFont::Bold);
    return font;
}

} // namespace gp
