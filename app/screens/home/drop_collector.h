#pragma once
// Reads the file URIs of the items dropped on the window. Each item answers on its own time,
// or never: every item counts once, whichever of its value, its error or its time limit comes
// first, and the completion runs once, after the last item.

#include "foundation/timing/one_shot_timer.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace gp {

// The data of one dropped item.
class DropItemReader {
public:
    virtual ~DropItemReader() = default;
    using OnValue = std::function<void(std::optional<QString> uri)>;
    using OnError = std::function<void(const QString& error)>;
    // Asks for the item's file URI in the first of `formats` it has. Returns false when no
    // request is under way (the item offers none of them); then no callback comes. May throw.
    virtual bool requestFileUri(const QStringList& formats, OnValue onValue, OnError onError) = 0;
};

// The formats a file URI is asked for: the macOS pasteboard's, the freedesktop list, and the
// Windows file-name format.
QStringList dropFileUriFormats();

// The items of one drop, from the text the drop holds in each of dropFileUriFormats() (a
// format it lacks is absent). The first format it has gives the items: the freedesktop list one
// a line ("#" lines are comments), the Windows format one a file name, the macOS format one.
// Each item carries its URI in that format; empty lines are no items.
std::vector<std::shared_ptr<DropItemReader>> dropItemsOf(const QVariantMap& dataByFormat);

// An item whose URI the drop already carries, in `format`; without one it offers nothing.
class CarriedUri : public DropItemReader {
public:
    CarriedUri(QString format, QString uri) : m_format(std::move(format)), m_uri(std::move(uri)) {}
    bool requestFileUri(const QStringList& formats, OnValue onValue, OnError onError) override;

private:
    QString m_format;
    QString m_uri;
};

// How long one item may take to answer.
inline constexpr std::chrono::milliseconds kDropItemLimit{10000};

class DropCollector : public std::enable_shared_from_this<DropCollector> {
public:
    // The URIs read, in the order they arrived; empty when none could be read.
    using Completion = std::function<void(QStringList uris)>;

    // Starts reading; returns at once. A null reader is an item without data. The completion
    // runs from the event loop, never inside this call or inside a reader's callback.
    static void collect(std::vector<std::shared_ptr<DropItemReader>> items, TimerFactory timers,
                        Completion completion);

private:
    struct Item {
        bool done = false;
        std::unique_ptr<OneShotTimer> timer;
    };

    DropCollector(std::size_t count, Completion completion);
    void start(std::vector<std::shared_ptr<DropItemReader>> items, const TimerFactory& timers);
    void markDone(std::size_t index);
    void checkCompletion();

    std::vector<Item> m_items;
    std::size_t m_pending;
    QStringList m_uris;
    bool m_finished = false;
    Completion m_completion;
    std::shared_ptr<DropCollector> m_self;
};

} // namespace gp
