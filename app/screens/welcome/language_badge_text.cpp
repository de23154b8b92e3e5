/*
 * Derives the badge's bold font from a language code, which sets its size, and a base font, which
 * supplies the rest; changed is emitted only when either input really differs.
 */
#include "screens/welcome/language_badge_text.h"

#include "screens/welcome/welcome_layout.h"

#include <QGuiApplication>
#include <QScreen>

namespace gp {

void LanguageBadgeText::setCode(const QString& code) {
    if (code == m_code)
        return;
    m_code = code;
    emit changed();
}

void LanguageBadgeText::setBaseFont(const QFont& font) {
    if (font == m_baseFont)
        return;
    m_baseFont = font;
    emit changed();
}

double LanguageBadgeText::fontSize() const {
    return languageBadgeFontSize(m_code);
}

QFont LanguageBadgeText::font() const {
    QFont font = m_baseFont;
    // The views lay text out at the primary screen's logical resolution.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96;
    // Converts pixels to points, 72 to the inch: a size of 16 at 96 dpi becomes 12 points.
    font.setPointSizeF(fontSize() * 72 / dpi);
    font.setWeight(QFont::Bold);
    return font;
}

} // namespace gp
