/*
 * Passes messages from named loggers to one replaceable sink and turns records into console text.
 * A message first meets the root threshold, is then stamped with the time and the logger's name,
 * and goes to the sink in the caller's thread. The threshold and the sink are shared by all
 * loggers, and until a sink is set nothing is delivered or kept for later.
 */
#include "foundation/logging/logger.h"

#include <QHash>

#include <cstdio>
#include <ctime>
#include <memory>

namespace gp {

namespace {

struct RootLogger {
    LogLevel level = LogLevel::info();
    logging::RecordSink sink;
};

// A function-local static is built at first use, so logging works even while other globals are
// still being initialised.
RootLogger& root() {
    static RootLogger instance;
    return instance;
}

} // namespace

Logger& Logger::get(const QString& name) {
    // The hash holds pointers, so a returned reference stays valid when later insertions move the
    // table's contents.
    static QHash<QString, std::shared_ptr<Logger>> loggers;
    auto it = loggers.find(name);
    if (it == loggers.end())
        it = loggers.insert(name, std::make_shared<Logger>(name));
    return **it;
}

void Logger::log(LogLevel level, const QString& message, std::optional<QString> error,
                 std::optional<QString> stackTrace) const {
    auto& r = root();
    // A level equal to the threshold passes: at INFO (800), WARNING (900) and INFO go out while
    // FINE (500) stops here.
    if (level.value < r.level.value || !r.sink)
        return;
    r.sink(LogRecord{std::chrono::system_clock::now(), level, m_name, message, std::move(error),
                     std::move(stackTrace)});
}

namespace logging {
void setRootLevel(LogLevel level) {
    root().level = level;
}
LogLevel rootLevel() {
    return root().level;
}
RecordSink setRecordSink(RecordSink sink) {
    auto previous = std::move(root().sink);
    root().sink = std::move(sink);
    return previous;
}
} // namespace logging

QString escapeControlCharacters(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\n')
            out += QLatin1String("\\n");
        else if (u == '\r')
            out += QLatin1String("\\r");
        else if (u == '\t')
            out += QLatin1String("\\t");
        else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString formatLogTime(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(time.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
    long fraction = static_cast<long>(micros % 1000000);
    // Division truncates toward zero, so times before 1970 need a borrow: -1 microsecond gives 0
    // seconds and -1, which becomes second -1 and fraction 999999.
    if (fraction < 0) {
        fraction += 1000000;
        seconds -= 1;
    }
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[64];
    const int ms = static_cast<int>(fraction / 1000);
    const int us = static_cast<int>(fraction % 1000);
    // A fraction of 1500 microseconds splits into 1 and 500 and prints ".001500"; 1000 prints
    // ".001".
    if (us == 0)
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d",
                      local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec, ms);
    else
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d%03d",
                      local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec, ms, us);
    return QString::fromLatin1(buffer);
}

QString formatLogRecord(const LogRecord& record) {
    // "[WARNING]" fills nine characters and "[INFO]" gets three spaces in front, which keeps the
    // columns aligned.
    const QString levelField =
        QStringLiteral("[%1]").arg(QString::fromLatin1(record.level.name)).rightJustified(9, ' ');
    QString out = formatLogTime(record.time) + QLatin1Char(' ') + levelField + QLatin1String(" [") +
                  escapeControlCharacters(record.loggerName) + QLatin1String("] ") +
                  escapeControlCharacters(record.message);
    // Error and stack trace have their own line breaks escaped, so a record takes at most three
    // lines.
    if (record.error)
        out += QLatin1Char('\n') + escapeControlCharacters(*record.error);
    if (record.stackTrace)
        out += QLatin1Char('\n') + escapeControlCharacters(*record.stackTrace);
    return out;
}

void printLogRecord(const LogRecord& record) {
    const QByteArray line = formatLogRecord(record).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
}

} // namespace gp
