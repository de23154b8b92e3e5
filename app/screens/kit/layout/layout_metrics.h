#pragma once
// The layout rules for views: the window's metrics as properties and the centred column, its
// padding and the decorative canvas as invokables, all recomputed when the window changes.

#include "screens/kit/layout/screen_layout.h"

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QVariantMap>

class QQuickWindow;

namespace gp {

class LayoutMetrics : public QObject {
    Q_OBJECT
    Q_PROPERTY(double windowWidth READ windowWidth NOTIFY changed FINAL)
    Q_PROPERTY(double windowHeight READ windowHeight NOTIFY changed FINAL)
    Q_PROPERTY(bool compact READ compact NOTIFY changed FINAL)
    Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY changed FINAL)
    Q_PROPERTY(double safeAreaBottom READ safeAreaBottom NOTIFY changed FINAL)
    Q_PROPERTY(QSizeF canvasSize READ canvasSize NOTIFY changed FINAL)
    Q_PROPERTY(double limitedScrollWidth READ limitedScrollWidth CONSTANT FINAL)
    Q_PROPERTY(double limitedScrollPadding READ limitedScrollPadding CONSTANT FINAL)

public:
    explicit LayoutMetrics(QObject* parent = nullptr);

    // Follows the window's size from now on; null leaves the size as set.
    void setWindow(QQuickWindow* window);
    void setMetrics(const WindowMetrics& metrics);
    void setRightToLeft(bool rightToLeft);
    const WindowMetrics& metrics() const { return m_metrics; }

    double windowWidth() const { return windowWidthOf(m_metrics); }
    double windowHeight() const { return windowHeightOf(m_metrics); }
    bool compact() const { return screenLayoutForWidth(m_metrics.width).compact; }
    bool rightToLeft() const { return m_metrics.rightToLeft; }
    double safeAreaBottom() const { return m_metrics.safeAreaBottom; }
    QSizeF canvasSize() const { return decorativeCanvasSize(m_metrics); }
    double limitedScrollWidth() const { return kLimitedScrollWidth; }
    double limitedScrollPadding() const { return kLimitedScrollPadding; }

    // {contentWidth, left, right} of the column in a parent of that width (a negative width:
    // the window's).
    Q_INVOKABLE QVariantMap centered(double maxWidth, bool trailingOnly = false) const;
    // {left, top, right, bottom} for content that follows that column.
    Q_INVOKABLE QVariantMap centeredPadding(double maxWidth, double extra, double minHorizontal = 0,
                                            double top = 0, double bottom = 0) const;
    Q_INVOKABLE double sidePanelGradientOffset(double panelWidth) const;
    // {left, top, right, bottom}: a sheet frame's padding, and the confirmation sheet's.
    Q_INVOKABLE QVariantMap sheetPadding() const;
    Q_INVOKABLE QVariantMap confirmSheetPadding() const;
    // {buttonHeight, bottomPadding} of a bottom action bar whose label uses `labelFont`.
    Q_INVOKABLE QVariantMap bottomActionBar(const QFont& labelFont) const;

signals:
    void changed();

private:
    void followWindow();

    WindowMetrics m_metrics;
    QPointer<QQuickWindow> m_window;
};

} // namespace gp
