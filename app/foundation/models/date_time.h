#pragma once
// A point in time with microseconds (QDateTime keeps only milliseconds) and the UTC/local flag
// that decides its text form.

#include <QDateTime>
#include <QString>

#include <optional>

namespace gp {

struct DateTime {
    qint64 usecsSinceEpoch = 0;
    bool isUtc = false;

    bool operator==(const DateTime&) const = default;
    bool operator<(const DateTime& other) const { return usecsSinceEpoch < other.usecsSinceEpoch; }

    static DateTime now();
    static DateTime fromMSecsSinceEpoch(qint64 msecs, bool utc = false) {
        return {msecs * 1000, utc};
    }
    // The span a date holds: 100,000,000 days either side of the epoch. A time from outside
    // beyond it is no date (and would wrap in the microseconds).
    static constexpr qint64 kMaxMSecsSinceEpoch = 8'640'000'000'000'000;
    static DateTime fromQDateTime(const QDateTime& dt);

    qint64 msecsSinceEpoch() const;
    QDateTime toQDateTime() const;
    DateTime toUtc() const { return {usecsSinceEpoch, true}; }
    DateTime toLocal() const { return {usecsSinceEpoch, false}; }
    DateTime addSecs(qint64 s) const { return {usecsSinceEpoch + s * 1000000, isUtc}; }

    // UTC ISO 8601 with milliseconds and "Z"; three more digits when microseconds are not zero.
    QString toIsoUtc() const;
    // "yyyy-MM-dd HH:mm:ss.mmm" in the value's own zone, "Z" appended for UTC values.
    QString toText() const;
    // ISO 8601 with or without zone designator; nothing when the text is not such a date-time.
    static std::optional<DateTime> parseIso(const QString& text);
};

} // namespace gp
