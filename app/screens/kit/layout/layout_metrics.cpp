/*
 * Keeps one set of window metrics and answers QML's layout questions from it. Size changes of the
 * followed window run through followWindow into setMetrics, which stores them and emits changed;
 * setRightToLeft changes the direction alone. The queries cache nothing: each computes from
 * m_metrics through the free layout functions, and those with several values pack them into a map
 * that QML reads by key.
 */
#include "screens/kit/layout/layout_metrics.h"

#include "screens/dialogs/sheet_metrics.h"

#include <QQuickWindow>

#include <limits>

namespace gp {

namespace {
// A negative width stands for no limit. Infinity then makes CenteredLayout::fromConstraints fall
// back to the window's width, while 0 stays a real limit and gives a column of width 0.
double constraintWidth(double maxWidth) {
    return maxWidth < 0 ? std::numeric_limits<double>::infinity() : maxWidth;
}
} // namespace

LayoutMetrics::LayoutMetrics(QObject* parent) : QObject(parent) {}

void LayoutMetrics::setWindow(QQuickWindow* window) {
    // Dropping the old window's connections keeps its later resizes from reaching followWindow,
    // which reads only m_window.
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    if (!window)
        return;
    connect(window, &QWindow::widthChanged, this, &LayoutMetrics::followWindow);
    connect(window, &QWindow::heightChanged, this, &LayoutMetrics::followWindow);
    followWindow();
}

void LayoutMetrics::followWindow() {
    // Starts from a copy so that the insets and the reading direction survive a resize. m_window
    // must be set here.
    WindowMetrics next = m_metrics;
    next.width = m_window->width();
    next.height = m_window->height();
    setMetrics(next);
}

void LayoutMetrics::setMetrics(const WindowMetrics& metrics) {
    m_metrics = metrics;
    emit changed();
}

void LayoutMetrics::setRightToLeft(bool rightToLeft) {
    if (m_metrics.rightToLeft == rightToLeft)
        return;
    m_metrics.rightToLeft = rightToLeft;
    emit changed();
}

QVariantMap LayoutMetrics::centered(double maxWidth, bool trailingOnly) const {
    const CenteredLayout layout =
        CenteredLayout::fromConstraints(m_metrics, constraintWidth(maxWidth), trailingOnly);
    return {{QStringLiteral("contentWidth"), layout.contentWidth},
            {QStringLiteral("left"), layout.left},
            {QStringLiteral("right"), layout.right}};
}

QVariantMap LayoutMetrics::centeredPadding(double maxWidth, double extra, double minHorizontal,
                                           double top, double bottom) const {
    const QMarginsF padding = centeredLayoutPadding(
        CenteredLayout::fromConstraints(m_metrics, constraintWidth(maxWidth), false), extra,
        minHorizontal, top, bottom);
    return {{QStringLiteral("left"), padding.left()},
            {QStringLiteral("top"), padding.top()},
            {QStringLiteral("right"), padding.right()},
            {QStringLiteral("bottom"), padding.bottom()}};
}

double LayoutMetrics::sidePanelGradientOffset(double panelWidth) const {
    // The gp:: is needed: inside the class the plain name finds this member, which hides the free
    // function.
    return gp::sidePanelGradientOffset(m_metrics, panelWidth);
}

namespace {
QVariantMap insetsMap(const QMarginsF& m) {
    return {{QStringLiteral("left"), m.left()},
            {QStringLiteral("top"), m.top()},
            {QStringLiteral("right"), m.right()},
            {QStringLiteral("bottom"), m.bottom()}};
}
} // namespace

QVariantMap LayoutMetrics::sheetPadding() const {
    return insetsMap(sheetFramePadding(m_metrics));
}

QVariantMap LayoutMetrics::confirmSheetPadding() const {
    return insetsMap(gp::confirmSheetPadding(m_metrics));
}

QVariantMap LayoutMetrics::bottomActionBar(const QFont& labelFont) const {
    const auto bar = bottomActionBarMetrics(labelTextHeight(labelFont), m_metrics);
    return {{QStringLiteral("buttonHeight"), bar.buttonHeight},
            {QStringLiteral("bottomPadding"), bar.bottomPadding}};
}

} // namespace gp
