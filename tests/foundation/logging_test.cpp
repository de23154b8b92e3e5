/*
 * Checks how a log record becomes text, which records pass the root level, and how the list of
 * network lines is bounded. The format tests build a record by hand and compare its text; the
 * others swap in a record sink, so a line travels from a logger or notifier through the level
 * filter into a vector. Sink and root level belong to the whole process, so a test that changes
 * them has to put them back for the next one.
 */
#include "foundation/logging/logger.h"
#include "foundation/logging/network_log.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace gp;

namespace {

// The parts are read as local time and the formatter writes local time, so the expected texts hold
// in whatever zone the tests run.
std::chrono::system_clock::time_point localTime(int y, int mo, int d, int h, int mi, int s,
                                                int micros) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // Minus one makes mktime work out daylight saving for the date itself; a fixed 0 would move
    // the hour by one where it applies.
    t.tm_isdst = -1;
    // A time_t holds whole seconds only, so the microseconds are added afterwards.
    return std::chrono::system_clock::from_time_t(std::mktime(&t)) +
           std::chrono::microseconds(micros);
}

// Collects every record that passes the root threshold.
class CapturedLog {
public:
    // The lambda holds the address of this object, so the capture has to stay in place while it is
    // installed.
    CapturedLog() {
        m_previous = logging::setRecordSink([this](const LogRecord& r) { records.push_back(r); });
    }
    // Takes the lambda out before `records` is destroyed. The level goes back to info, whatever it
    // was before the test.
    ~CapturedLog() {
        logging::setRecordSink(std::move(m_previous));
        logging::setRootLevel(LogLevel::info());
    }
    std::vector<LogRecord> records;

private:
    logging::RecordSink m_previous;
};

} // namespace

struct FormatCase {
    const char* name;
    LogLevel level;
    int micros;
    std::optional<QString> error;
    std::optional<QString> trace;
    const char* expected;
};

class LogFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(LogFormatTest, FormatsTheRecordLines) {
    const auto& c = GetParam();
    LogRecord record{localTime(2026, 1, 31, 9, 5, 7, c.micros), c.level, "WindowWatcher",
                     "Failed to persist window dimensions",     c.error, c.trace};
    EXPECT_EQ(formatLogRecord(record).toStdString(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LogFormatTest,
    ::testing::Values(
        FormatCase{"warningWithError", LogLevel::warning(), 250000, QString("disk full"),
                   std::nullopt,
                   "2026-01-31 09:05:07.250 [WARNING] [WindowWatcher] Failed to persist window "
                   "dimensions\ndisk full"},
        FormatCase{"infoPaddedWithMicros", LogLevel::info(), 250013, std::nullopt, std::nullopt,
                   "2026-01-31 09:05:07.250013    [INFO] [WindowWatcher] Failed to persist "
                   "window dimensions"},
        FormatCase{"fineWithErrorAndTrace", LogLevel::fine(), 0, QString("e"), QString("#0 main"),
                   "2026-01-31 09:05:07.000    [FINE] [WindowWatcher] Failed to persist window "
                   "dimensions\ne\n#0 main"}),
    [](const auto& test) { return test.param.name; });

TEST(LogFormat, ControlCharactersCannotForgeALine) {
    // Four characters need escaping: newline, carriage return and byte 1 in the message, and a
    // newline in the trace.
    LogRecord record{localTime(2026, 1, 31, 9, 5, 7, 0),
                     LogLevel::info(),
                     "Server",
                     "alias Evil\n2026-01-31 09:05:07.000 [WARNING] [Init] fake\r\x01",
                     std::nullopt,
                     QString("line1\nline2")};
    const QString text = formatLogRecord(record);
    EXPECT_EQ(text.count('\n'), 1); // only the separator before the trace
    EXPECT_TRUE(text.contains("Evil\\n2026"));
    EXPECT_TRUE(text.contains("fake\\r\\u0001"));
    EXPECT_TRUE(text.endsWith("line1\\nline2"));
}

TEST(LogLevels, RootThresholdFiltersRecords) {
    CapturedLog log;
    logging::setRootLevel(LogLevel::info());
    Logger::get("Server").fine("detail");
    Logger::get("Server").info("normal");
    Logger::get("Server").warning("bad", QString("why"));
    // fine lies below info, so only two of the three lines arrive.
    ASSERT_EQ(log.records.size(), 2u);
    EXPECT_EQ(log.records[0].message, "normal");
    EXPECT_EQ(log.records[1].error, QString("why"));

    logging::setRootLevel(LogLevel::all());
    Logger::get("Server").fine("detail");
    EXPECT_EQ(log.records.size(), 3u);
    // Compares addresses: one name has to give one shared logger, not an equal copy.
    EXPECT_EQ(&Logger::get("Server"), &Logger::get("Server"));
}

TEST(NetworkLog, KeepsTheFirst300LinesUntilCleared) {
    CapturedLog log;
    NetworkLogNotifier notifier;
    int changes = 0;
    QObject::connect(&notifier, &NotifierBase::stateChanged, [&] { ++changes; });
    // Indexes 0 to 300 make 301 lines, one more than the list takes. The last changes no state, so
    // `changes` stops at 300.
    for (int i = 0; i < 301; ++i)
        notifier.addNetworkLogLine(QStringLiteral("[TCP] line %1").arg(i));
    ASSERT_EQ(notifier.state().size(), 300);
    EXPECT_EQ(notifier.state().front().log, "[TCP] line 0");
    EXPECT_EQ(notifier.state().back().log, "[TCP] line 299");
    EXPECT_EQ(changes, 300);
    ASSERT_EQ(log.records.size(), 301u); // the 301st still reaches the console
    EXPECT_EQ(log.records.back().loggerName, "Network");
    EXPECT_EQ(log.records.back().message, "[TCP] line 300");

    notifier.clear();
    notifier.addNetworkLogLine("[UDP] again");
    ASSERT_EQ(notifier.state().size(), 1);
    EXPECT_EQ(notifier.state().front().log, "[UDP] again");
}
