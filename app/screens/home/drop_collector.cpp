/*
 * Turns the data of a drop into readers, asks them for file URIs and reports the URIs once every
 * item is settled. A DropCollector gives each item a timer and a request. Value, error, time
 * limit, refusal and exception all end in markDone, which counts the item down, and
 * checkCompletion queues the result at zero. Until then the collector owns itself through m_self,
 * so no caller has to hold it.
 */
#include "screens/home/drop_collector.h"

#include "foundation/app_error.h"
#include "foundation/logging/logger.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QUrl>

#include <algorithm>

namespace gp {

namespace {

const Logger& log() {
    return Logger::get(QStringLiteral("HomePage"));
}

} // namespace

// The order is the priority: dropItemsOf takes the first format with text and ignores the others,
// so a drop is not counted twice.
QStringList dropFileUriFormats() {
    return {QStringLiteral("public.file-url"), QStringLiteral("text/uri-list"),
            QStringLiteral("NativeShell_CF_15")};
}

bool CarriedUri::requestFileUri(const QStringList& formats, OnValue onValue, OnError) {
    if (m_uri.isEmpty() || !formats.contains(m_format))
        return false;
    onValue(m_uri);
    return true;
}

std::vector<std::shared_ptr<DropItemReader>> dropItemsOf(const QVariantMap& dataByFormat) {
    std::vector<std::shared_ptr<DropItemReader>> items;
    const QStringList formats = dropFileUriFormats();
    const auto it = std::find_if(formats.begin(), formats.end(), [&](const QString& format) {
        return !dataByFormat.value(format).toString().isEmpty();
    });
    if (it == formats.end())
        return items;
    const QString format = *it;
    const QString data = dataByFormat.value(format).toString();
    if (format == QLatin1String("public.file-url")) {
        items.push_back(std::make_shared<CarriedUri>(format, data.trimmed()));
        return items;
    }
    const bool fileNames = format == QLatin1String("NativeShell_CF_15");
    for (QString line : data.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || (!fileNames && line.startsWith(QLatin1Char('#'))))
            continue;
        items.push_back(std::make_shared<CarriedUri>(
            format, fileNames ? QUrl::fromLocalFile(line).toString(QUrl::FullyEncoded) : line));
    }
    return items;
}

DropCollector::DropCollector(std::size_t count, Completion completion)
    : m_items(count), m_pending(count), m_completion(std::move(completion)) {}

void DropCollector::collect(std::vector<std::shared_ptr<DropItemReader>> items, TimerFactory timers,
                            Completion completion) {
    std::shared_ptr<DropCollector> collector(
        new DropCollector(items.size(), std::move(completion)));
    collector->start(std::move(items), timers);
}

void DropCollector::start(std::vector<std::shared_ptr<DropItemReader>> items,
                          const TimerFactory& timers) {
    // The collector keeps itself until its completion has run; the callbacks only look for it,
    // so an answer that comes later is ignored.
    m_self = shared_from_this();
    // Weak, because the timers that hold these callbacks belong to the collector: a strong pointer
    // would form a cycle.
    std::weak_ptr<DropCollector> self = m_self;
    // Without items no markDone will ever come, so the completion is queued from here.
    if (items.empty()) {
        checkCompletion();
        return;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (m_items[i].done)
            continue;
        auto& reader = items[i];
        if (!reader) {
            markDone(i);
            continue;
        }
        m_items[i].timer = timers();
        // Started before the request, so that an answer given inside requestFileUri finds the
        // timer and stops it.
        m_items[i].timer->start(kDropItemLimit, [self, i] {
            const auto collector = self.lock();
            if (!collector || collector->m_items[i].done)
                return;
            log().warning(QStringLiteral("Timed out while reading a dropped file URI"));
            collector->markDone(i);
        });
        try {
            const bool underWay = reader->requestFileUri(
                dropFileUriFormats(),
                [self, i](std::optional<QString> uri) {
                    const auto collector = self.lock();
                    if (!collector || collector->m_items[i].done)
                        return;
                    if (uri)
                        collector->m_uris.append(*uri);
                    collector->markDone(i);
                },
                [self, i](const QString& error) {
                    const auto collector = self.lock();
                    if (!collector || collector->m_items[i].done)
                        return;
                    log().warning(QStringLiteral("Could not read a dropped file URI"), error);
                    collector->markDone(i);
                });
            if (!underWay)
                markDone(i);
        } catch (const std::exception& e) {
            log().warning(QStringLiteral("Could not request a dropped file URI"), errorText(e));
            markDone(i);
        }
    }
}

// Keeps m_pending equal to the number of items not done: the early return lets each index count
// once. With 3 items, two answers and one timeout take it from 3 to 0.
void DropCollector::markDone(std::size_t index) {
    auto& item = m_items[index];
    if (item.done)
        return;
    item.done = true;
    // Stopped, not destroyed: this may run inside the timer's own callback.
    if (item.timer)
        item.timer->stop();
    --m_pending;
    checkCompletion();
}

void DropCollector::checkCompletion() {
    if (m_finished || m_pending != 0)
        return;
    m_finished = true;
    // Moving m_self into the queued call ends the self-ownership but keeps the collector and its
    // timers alive until the event loop has run it, since a timer's callback may still be on the
    // stack here.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [completion = std::move(m_completion), uris = m_uris, self = std::move(m_self)] {
            completion(uris);
        },
        Qt::QueuedConnection);
}

} // namespace gp
