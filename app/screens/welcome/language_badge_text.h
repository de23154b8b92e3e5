#pragma once
// The type of a language badge's code: the label font in bold at 17.92 px for a one-letter
// code and 12.8 px for a longer one (as a point size, since QML's pixel sizes are whole).

#include <QFont>
#include <QObject>
#include <QString>

namespace gp {

class LanguageBadgeText : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed FINAL)
    Q_PROPERTY(QFont baseFont READ baseFont WRITE setBaseFont NOTIFY changed FINAL)
    Q_PROPERTY(double fontSize READ fontSize NOTIFY changed FINAL)
    Q_PROPERTY(QFont font READ font NOTIFY changed FINAL)

public:
    using QObject::QObject;

    QString code() const { return m_code; }
    void setCode(const QString& code);
    QFont baseFont() const { return m_baseFont; }
    void setBaseFont(const QFont& font);
    // In logical pixels.
    double fontSize() const;
    QFont font() const;

signals:
    void changed();

private:
    QString m_code;
    QFont m_baseFont;
};

} // namespace gp
