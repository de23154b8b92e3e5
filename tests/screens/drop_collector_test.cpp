// Reading the URIs of dropped items: each item counts once, whatever comes first of its value,
// its error and its time limit, and the completion runs once, from the event loop.

#include "screens/home/drop_collector.h"

#include "foundation/logging/logger.h"
#include "support/fake_timeline.h"
#include "support/qt_printers.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace gp;
using namespace std::chrono_literals;

namespace {

// A dropped item whose answer the test gives when it likes.
class ManualItem : public DropItemReader {
public:
    // `answers` keeps the callbacks for the test to call, `offersNothing` declines by returning
    // false, and `throws` fails inside the request. The last two keep no callback.
    enum class Mode { answers, offersNothing, throws };
    explicit ManualItem(Mode mode = Mode::answers) : m_mode(mode) {}

    bool requestFileUri(const QStringList& formats, OnValue onValue, OnError onError) override {
        ++requests;
        askedFormats = formats;
        if (m_mode == Mode::throws)
            throw std::runtime_error("reader gone");
        if (m_mode == Mode::offersNothing)
            return false;
        // The callbacks stay here after use, so a test can call them again, or call them after the
        // collection has ended.
        value = std::move(onValue);
        error = std::move(onError);
        return true;
    }

    int requests = 0;
    QStringList askedFormats;
    OnValue value;
    OnError error;

private:
    Mode m_mode;
};

// `uris` stays unset until the completion runs, which tells "not yet finished" from "finished with
// an empty list".
struct Outcome {
    std::optional<QStringList> uris;
    int completions = 0;
};

// The closure shares ownership of the outcome, so the test can read it after the collector has
// dropped the completion.
DropCollector::Completion record(std::shared_ptr<Outcome> run) {
    return [run](QStringList uris) {
        run->uris = std::move(uris);
        ++run->completions;
    };
}

// Handles what is already queued and returns without waiting; time passes only through the fake
// timeline.
void drainEvents() {
    QCoreApplication::processEvents();
}

class DropCollectorTest : public testing::Test {
protected:
    // The sink captures this fixture, so the destructor must put the previous one back. Records of
    // other loggers are dropped.
    DropCollectorTest() {
        previous = logging::setRecordSink([this](const LogRecord& r) {
            if (r.loggerName == "HomePage")
                warnings << r.message;
        });
    }
    ~DropCollectorTest() override { logging::setRecordSink(previous); }

    test::FakeTimeline timeline;
    QStringList warnings;
    logging::RecordSink previous;
};

} // namespace

TEST_F(DropCollectorTest, AnItemThatNeverAnswersCountsAfterTenSeconds) {
    auto answering = std::make_shared<ManualItem>();
    auto silent = std::make_shared<ManualItem>();
    auto run = std::make_shared<Outcome>();
    DropCollector::collect({answering, silent}, timeline.timerFactory(), record(run));
    // The list is compared in order, so both the set of formats and their order of preference are
    // pinned.
    EXPECT_EQ(answering->askedFormats,
              QStringList({"public.file-url", "text/uri-list", "NativeShell_CF_15"}));

    answering->value(QStringLiteral("file:///home/a/shot.png"));
    // Together with the 1 ms below this makes exactly 10,000 ms: at 9,999 the silent item still
    // holds up the completion, and at 10,000 it is given up.
    timeline.advance(9999ms);
    drainEvents();
    EXPECT_EQ(run->completions, 0) << "one item is still being read";

    timeline.advance(1ms);
    EXPECT_EQ(run->completions, 0) << "the completion runs from the event loop";
    drainEvents();
    ASSERT_EQ(run->completions, 1);
    EXPECT_EQ(*run->uris, QStringList{"file:///home/a/shot.png"});
    EXPECT_EQ(warnings, QStringList{"Timed out while reading a dropped file URI"});

    // The silent item answers after all, and the error callback fires too: both are ignored.
    silent->value(QStringLiteral("file:///late.png"));
    silent->error(QStringLiteral("late"));
    answering->value(QStringLiteral("file:///twice.png"));
    timeline.advance(20s);
    drainEvents();
    EXPECT_EQ(run->completions, 1);
    EXPECT_EQ(warnings.size(), 1);
}

TEST_F(DropCollectorTest, ItemsThatYieldNothingEndWithNoUris) {
    struct Row {
        const char* what;
        std::vector<std::shared_ptr<DropItemReader>> items;
        QStringList expectedWarnings;
    };
    // These two live outside the table because the loop has to fire their callbacks by hand; the
    // other rows are settled by the request itself.
    auto erring = std::make_shared<ManualItem>();
    auto nullValue = std::make_shared<ManualItem>();
    std::vector<Row> rows;
    rows.push_back({"no items", {}, {}});
    rows.push_back({"an item without data", {nullptr}, {}});
    rows.push_back({"an item offering no file URI",
                    {std::make_shared<ManualItem>(ManualItem::Mode::offersNothing)},
                    {}});
    rows.push_back({"a reader that throws",
                    {std::make_shared<ManualItem>(ManualItem::Mode::throws)},
                    {"Could not request a dropped file URI"}});
    rows.push_back(
        {"an error and a null value", {erring, nullValue}, {"Could not read a dropped file URI"}});
    for (auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The sink adds to one list for the whole test, so it is emptied before each row.
        warnings.clear();
        auto run = std::make_shared<Outcome>();
        DropCollector::collect(row.items, timeline.timerFactory(), record(run));
        // Only the last row has two items. The error is logged, while the null value ends its item
        // without a warning.
        if (row.items.size() == 2) {
            erring->error(QStringLiteral("no permission"));
            nullValue->value(std::nullopt);
        }
        // Even when no item is left to wait for, the completion must not run inside collect() or
        // inside a callback.
        EXPECT_EQ(run->completions, 0);
        drainEvents();
        ASSERT_EQ(run->completions, 1);
        EXPECT_TRUE(run->uris->isEmpty());
        EXPECT_EQ(warnings, row.expectedWarnings);
    }
}

TEST_F(DropCollectorTest, AnswersAfterTheCollectorHasGoneAreIgnored) {
    auto item = std::make_shared<ManualItem>();
    auto run = std::make_shared<Outcome>();
    // The second item declines at once, so the first one's value is enough to end the collection
    // without the timer.
    DropCollector::collect({item, std::make_shared<ManualItem>(ManualItem::Mode::offersNothing)},
                           timeline.timerFactory(), record(run));
    item->value(QStringLiteral("file:///a.png"));
    drainEvents();
    ASSERT_EQ(run->completions, 1);
    // The collector is gone now; the reader still holds its callbacks.
    item->value(QStringLiteral("file:///b.png"));
    // Neither late callback may add a URI or run the completion a second time.
    item->error(QStringLiteral("late"));
    drainEvents();
    EXPECT_EQ(run->completions, 1);
    EXPECT_EQ(*run->uris, QStringList{"file:///a.png"});
}
