#pragma once
// Named loggers with levels; the root threshold decides what reaches the console.

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace gp {

struct LogLevel {
    const char* name;
    int value;

    static constexpr LogLevel all() { return {"ALL", 0}; }
    static constexpr LogLevel fine() { return {"FINE", 500}; }
    static constexpr LogLevel info() { return {"INFO", 800}; }
    static constexpr LogLevel warning() { return {"WARNING", 900}; }
};

struct LogRecord {
    std::chrono::system_clock::time_point time;
    LogLevel level;
    QString loggerName;
    QString message;
    std::optional<QString> error;
    std::optional<QString> stackTrace;
};

class Logger {
public:
    // One logger per name, created at first use and kept for the process.
    static Logger& get(const QString& name);

    const QString& name() const { return m_name; }

    void log(LogLevel level, const QString& message, std::optional<QString> error = std::nullopt,
             std::optional<QString> stackTrace = std::nullopt) const;
    void fine(const QString& message) const { log(LogLevel::fine(), message); }
    void info(const QString& message) const { log(LogLevel::info(), message); }
    void warning(const QString& message, std::optional<QString> error = std::nullopt) const {
        log(LogLevel::warning(), message, std::move(error));
    }

    explicit Logger(QString name) : m_name(std::move(name)) {}

private:
    QString m_name;
};

// The root logger: threshold and the single subscriber that prints records.
namespace logging {
void setRootLevel(LogLevel level);
LogLevel rootLevel();
using RecordSink = std::function<void(const LogRecord&)>;
// Replaces the subscriber; printLogRecord is the app's own. Returns the previous one.
RecordSink setRecordSink(RecordSink sink);
} // namespace logging

// The console line(s) of one record, without the final newline.
QString formatLogRecord(const LogRecord& record);
// Writes formatLogRecord to standard output.
void printLogRecord(const LogRecord& record);
// Local time as "yyyy-MM-dd HH:mm:ss.mmm" plus three digits of microseconds when not zero.
QString formatLogTime(std::chrono::system_clock::time_point time);
// Control characters (CR, LF, ...) written as escapes so a text never starts a new line.
QString escapeControlCharacters(const QString& text);

} // namespace gp
