#pragma once
// The welcome page's measures as properties for its view: the card width, the carousel's
// viewport fraction and height, and the fonts the cards use, recomputed from what the view
// binds in (the window's width, the centred column, the type scale and the text scale) and
// from the cards' texts.

#include "screens/welcome/welcome_layout.h"

#include <QFont>
#include <QList>
#include <QObject>
#include <QVariantMap>

#include <optional>

namespace gp {

class WelcomeMetrics : public QObject {
    Q_OBJECT
    // Inputs.
    Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY changed FINAL)
    Q_PROPERTY(double contentWidth READ contentWidth WRITE setContentWidth NOTIFY changed FINAL)
    Q_PROPERTY(QVariantMap typeScale READ typeScale WRITE setTypeScale NOTIFY changed FINAL)
    Q_PROPERTY(double textScale READ textScale WRITE setTextScale NOTIFY changed FINAL)
    // Outputs.
    Q_PROPERTY(double cardWidth READ cardWidth NOTIFY changed FINAL)
    Q_PROPERTY(double viewportFraction READ viewportFraction NOTIFY viewportFractionChanged FINAL)
    Q_PROPERTY(double pageWidth READ pageWidth NOTIFY changed FINAL)
    Q_PROPERTY(double cardHeight READ cardHeight NOTIFY changed FINAL)
    Q_PROPERTY(QFont headlineFont READ headlineFont NOTIFY changed FINAL)
    Q_PROPERTY(QFont titleFont READ titleFont NOTIFY changed FINAL)
    Q_PROPERTY(QFont bodyFont READ bodyFont NOTIFY changed FINAL)
    // The description's and the subline's line height in pixels.
    Q_PROPERTY(double bodyLineHeight READ bodyLineHeight NOTIFY changed FINAL)

public:
    explicit WelcomeMetrics(QObject* parent = nullptr);

    double windowWidth() const { return m_windowWidth; }
    double contentWidth() const { return m_contentWidth; }
    QVariantMap typeScale() const { return m_typeScale; }
    double textScale() const { return m_textScale; }
    void setWindowWidth(double width);
    void setContentWidth(double width);
    void setTypeScale(const QVariantMap& scale);
    void setTextScale(double scale);
    void setCards(QList<WelcomeCardText> cards);

    double cardWidth() const { return welcomeCardWidth(m_contentWidth); }
    // Changes only when the fraction moves by 0.0001 or more.
    double viewportFraction() const { return m_viewportFraction.value_or(kWelcomeCardShare); }
    // One page of the carousel: the window's width at the viewport fraction.
    double pageWidth() const { return m_windowWidth * viewportFraction(); }
    double cardHeight() const { return m_cardHeight; }
    QFont headlineFont() const;
    QFont titleFont() const;
    QFont bodyFont() const;
    double bodyLineHeight() const;

signals:
    void changed();
    void viewportFractionChanged();

private:
    QFont role(const char* name) const;
    void update();

    double m_windowWidth = 0;
    double m_contentWidth = 0;
    QVariantMap m_typeScale;
    double m_textScale = 1;
    QList<WelcomeCardText> m_cards;
    std::optional<double> m_viewportFraction;
    double m_cardHeight = 0;
};

} // namespace gp
