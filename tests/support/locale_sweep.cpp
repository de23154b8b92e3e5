#include "support/locale_sweep.h"

#include "foundation/i18n/locale_settings.h"
#include "support/test_env.h"
#include "support/view_harness.h"

#include <QCoreApplication>

namespace gp::test {

namespace {

// Half a pixel: text widths are fractional, an item's width often rounded.
constexpr qreal kSlack = 0.5;

QString where(const QQuickItem* item) {
    QStringList names;
    for (const QQuickItem* at = item; at; at = at->parentItem())
        if (!at->objectName().isEmpty())
            names.prepend(at->objectName());
    return names.isEmpty() ? QString::fromLatin1(item->metaObject()->className())
                           : names.join(QLatin1Char('/'));
}

bool shown(const QQuickItem* item) {
    for (const QQuickItem* at = item; at; at = at->parentItem())
        if (at->opacity() <= 0)
            return false;
    return item->isVisible();
}

void collect(QQuickItem* item, QStringList& cut) {
    if (!item->isVisible())
        return;
    // A text item: Text, Label and the labels inside the controls' content items.
    if (item->inherits("QQuickText") && shown(item)) {
        const QString text = item->property("text").toString();
        const qreal given = item->width();
        const bool truncated = item->property("truncated").toBool();
        // An elided text's own width is that of what is left: the whole text is the natural one.
        const qreal wanted =
            truncated ? item->implicitWidth() : item->property("contentWidth").toReal();
        if (!text.trimmed().isEmpty() && (truncated || wanted > given + kSlack))
            cut << QStringLiteral("%1 \"%2\" needs %3 px of %4%5")
                       .arg(where(item), text.simplified())
                       .arg(qRound(wanted))
                       .arg(qRound(given))
                       .arg(truncated ? QStringLiteral(", truncated") : QString());
    }
    for (QQuickItem* child : item->childItems())
        collect(child, cut);
}

void layOut(QQuickWindow* window) {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    // Polishes every layout (positioners and layouts place their children only then).
    window->grabWindow();
}

const QQuickItem* findMirrorable(const QQuickItem* item) {
    for (const QQuickItem* child : item->childItems()) {
        if (child->metaObject()->indexOfProperty("mirrored") >= 0 &&
            child->property("name").isValid())
            return child;
        if (const QQuickItem* found = findMirrorable(child))
            return found;
    }
    return nullptr;
}

} // namespace

qreal centreX(const QQuickItem* item) {
    return item->mapToScene({item->width() / 2, item->height() / 2}).x();
}

bool iconMirrored(const QQuickItem* control) {
    const QQuickItem* icon = control ? findMirrorable(control) : nullptr;
    return icon && icon->property("mirrored").toBool();
}

QStringList cutLabels(QQuickItem* root) {
    QStringList cut;
    if (root)
        collect(root, cut);
    return cut;
}

QStringList sweepLabels(const LabelSweep& sweep, AppLocale restore) {
    QStringList found;
    QQuickWindow* window = sweep.window;
    const QSize before = window->size();
    for (const int width : sweep.widths) {
        window->resize(width, before.height());
        if (sweep.resized)
            sweep.resized();
        for (const AppLocale locale : kAllLocales) {
            sweep.setLocale(locale);
            if (sweep.prepare)
                sweep.prepare();
            layOut(window);
            const QString prefix =
                QStringLiteral("%1 %2 px: ").arg(localeLanguageTag(locale)).arg(width);
            for (const QString& line : cutLabels(window->contentItem()))
                found << prefix + line;
        }
    }
    window->resize(before);
    if (sweep.resized)
        sweep.resized();
    sweep.setLocale(restore);
    layOut(window);
    return found;
}

QStringList sweepLabels(ViewHarness& view, std::function<void()> prepare, std::vector<int> widths) {
    LabelSweep sweep;
    sweep.widths = std::move(widths);
    sweep.window = &view.window();
    // The view models that read the app's own locale settings follow as well.
    sweep.setLocale = [&view](AppLocale locale) {
        view.setLocale(locale);
        runTask(localeSettings().setAppLocale(locale));
    };
    sweep.resized = [&view] {
        if (view.view())
            view.view()->setSize(view.window().size());
    };
    sweep.prepare = std::move(prepare);
    const AppLocale restore = view.locales().currentAppLocale();
    return sweepLabels(sweep, restore);
}

} // namespace gp::test
