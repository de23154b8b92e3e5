/*
 * Turns the view's inputs into the sizes and fonts of the cards. Each setter that accepts a value
 * runs update(), which stores the card height and the viewport fraction and then signals; the card
 * width and the fonts are worked out anew on each read.
 */
#include "screens/welcome/welcome_metrics.h"

#include <QFontInfo>
#include <QGuiApplication>

namespace gp {

WelcomeMetrics::WelcomeMetrics(QObject* parent) : QObject(parent) {
    update();
}

void WelcomeMetrics::setWindowWidth(double width) {
    if (width == m_windowWidth)
        return;
    m_windowWidth = width;
    update();
}

void WelcomeMetrics::setContentWidth(double width) {
    if (width == m_contentWidth)
        return;
    m_contentWidth = width;
    update();
}

void WelcomeMetrics::setTypeScale(const QVariantMap& scale) {
    if (scale == m_typeScale)
        return;
    m_typeScale = scale;
    update();
}

void WelcomeMetrics::setTextScale(double scale) {
    // Written as a negation so that NaN is refused along with zero and negative scales; the last
    // good scale stays.
    if (scale == m_textScale || !(scale > 0))
        return;
    m_textScale = scale;
    update();
}

void WelcomeMetrics::setCards(QList<WelcomeCardText> cards) {
    // Not compared with the old cards, so each call measures and signals again.
    m_cards = std::move(cards);
    update();
}

QFont WelcomeMetrics::role(const char* name) const {
    const QVariant font = m_typeScale.value(QString::fromLatin1(name));
    return font.canConvert<QFont>() ? font.value<QFont>() : QGuiApplication::font();
}

QFont WelcomeMetrics::headlineFont() const {
    return scaledFont(role("displaySmall"), m_textScale, true);
}

QFont WelcomeMetrics::titleFont() const {
    return scaledFont(role("headlineSmall"), m_textScale, true);
}

QFont WelcomeMetrics::bodyFont() const {
    return scaledFont(role("bodyLarge"), m_textScale);
}

double WelcomeMetrics::bodyLineHeight() const {
    const QFont font = bodyFont();
    // Finds the pixel size as wrappedTextHeight() does, so the line height given to the view
    // matches the one the card height was measured with.
    const int pixelSize = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    return pixelSize * kWelcomeBodyLineHeight;
}

void WelcomeMetrics::update() {
    const double fraction = welcomeViewportFraction(cardWidth(), m_windowWidth);
    // Compares with the last accepted fraction, so small steps add up: after 0.8, a move to
    // 0.80006 is ignored and one to 0.80012 is taken.
    const bool fractionMoved = viewportFractionMoved(m_viewportFraction, fraction);
    if (fractionMoved)
        m_viewportFraction = fraction;
    m_cardHeight = welcomeCardHeight(m_cards, cardWidth(), titleFont(), bodyFont());
    emit changed();
    if (fractionMoved)
        emit viewportFractionChanged();
}

} // namespace gp
