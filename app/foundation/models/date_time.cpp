/*
 * Converts between microseconds since the epoch and ISO-like text, in UTC or local time. Writing
 * splits the count into whole seconds and a fraction that is never negative, lets the C library
 * find the calendar fields, and adds the year separately. Reading tries a fixed-position parser
 * for the form toIsoUtc writes, then a regular expression for other spellings. Both readers let
 * the toolkit's millisecond dates handle whole seconds and add the microseconds themselves.
 */
#include "foundation/models/date_time.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace gp {

namespace {

// Rounds down where C++ division rounds toward zero: floorDiv(-1, 1000000) is -1, not 0. Times
// before 1970 depend on this.
qint64 floorDiv(qint64 a, qint64 b) {
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// ISO 8601 years: 0000 to 9999 in four digits, a year before that with "-" (0000 is 1 BC), and
// one outside four digits with its sign and six.
QString yearText(long long year) {
    char buffer[16];
    if (year >= 0 && year <= 9999)
        std::snprintf(buffer, sizeof buffer, "%04lld", year);
    else if (year < 0 && year >= -9999)
        std::snprintf(buffer, sizeof buffer, "-%04lld", -year);
    else
        std::snprintf(buffer, sizeof buffer, "%c%06lld", year < 0 ? '-' : '+',
                      year < 0 ? -year : year);
    return QString::fromLatin1(buffer);
}

// The buffer starts at the dash after the month's place in front, because the year's width varies
// and yearText supplies it.
QString formatFields(const std::tm& t, int ms, int us, const char* sep) {
    char buffer[64];
    if (us == 0)
        std::snprintf(buffer, sizeof buffer, "-%02d-%02d%s%02d:%02d:%02d.%03d", t.tm_mon + 1,
                      t.tm_mday, sep, t.tm_hour, t.tm_min, t.tm_sec, ms);
    else
        std::snprintf(buffer, sizeof buffer, "-%02d-%02d%s%02d:%02d:%02d.%03d%03d", t.tm_mon + 1,
                      t.tm_mday, sep, t.tm_hour, t.tm_min, t.tm_sec, ms, us);
    return yearText(static_cast<long long>(t.tm_year) + 1900) + QString::fromLatin1(buffer);
}

QString format(qint64 usecs, bool utc, const char* sep) {
    const qint64 secs = floorDiv(usecs, 1000000);
    // Lies between 0 and 999999 even before the epoch: -1 microsecond gives second -1 and fraction
    // 999999, which in UTC prints as 1969-12-31 23:59:59.999999.
    const qint64 fraction = usecs - secs * 1000000;
    std::time_t t = static_cast<std::time_t>(secs);
    std::tm fields{};
    if (utc)
        gmtime_r(&t, &fields);
    else
        localtime_r(&t, &fields);
    return formatFields(fields, int(fraction / 1000), int(fraction % 1000), sep);
}

} // namespace

DateTime DateTime::now() {
    using namespace std::chrono;
    return {duration_cast<microseconds>(system_clock::now().time_since_epoch()).count(), false};
}

DateTime DateTime::fromQDateTime(const QDateTime& dt) {
    return {dt.toMSecsSinceEpoch() * 1000, dt.timeSpec() == Qt::UTC};
}

qint64 DateTime::msecsSinceEpoch() const { return floorDiv(usecsSinceEpoch, 1000); }

QDateTime DateTime::toQDateTime() const {
    return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch(), isUtc ? Qt::UTC : Qt::LocalTime);
}

QString DateTime::toIsoUtc() const { return format(usecsSinceEpoch, true, "T") + "Z"; }

QString DateTime::toText() const {
    return format(usecsSinceEpoch, isUtc, " ") + (isUtc ? "Z" : "");
}

namespace {
// The form toIsoUtc writes, "YYYY-MM-DDTHH:MM:SS.mmmZ" or with six digits of the fraction, read
// without the pattern below (a gallery of thousands of items reads as many at start). Answers
// none when the text is not of that form; else what the pattern's reading gives.
std::optional<std::optional<DateTime>> parseWrittenIso(const QString& text) {
    const qsizetype size = text.size();
    // Three fraction digits make 24 characters and six make 27; other lengths go to the pattern.
    if (size != 24 && size != 27)
        return std::nullopt;
    // Yields -1 for a group holding anything but ASCII digits, so a sign or space inside a field
    // sends the text to the pattern.
    const auto number = [&text](qsizetype from, qsizetype count) {
        int value = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    const auto at = [&text](qsizetype i, char16_t c) { return text[i].unicode() == c; };
    if (!at(4, u'-') || !at(7, u'-') || !at(10, u'T') || !at(13, u':') || !at(16, u':') ||
        !at(19, u'.') || !at(size - 1, u'Z'))
        return std::nullopt;
    const int year = number(0, 4);
    const int month = number(5, 2);
    const int day = number(8, 2);
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    const int second = number(17, 2);
    // The digits run from index 20 to just before the "Z": 24 - 21 = 3 of them, or 27 - 21 = 6.
    const int fraction = number(20, size - 21);
    // Year 0 is 1 BC, which the pattern's reading renames: left to it.
    if (year <= 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || fraction < 0)
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // The form matched but the date does not exist, such as February 30. The outer optional is
    // filled and the inner empty, so parseIso answers none without trying the pattern.
    if (!date.isValid() || !time.isValid())
        return std::optional<DateTime>();
    const qint64 micros = size == 24 ? qint64(fraction) * 1000 : qint64(fraction);
    const QDateTime utc(date, time, Qt::UTC);
    return std::optional<DateTime>(DateTime{utc.toMSecsSinceEpoch() * 1000 + micros, true});
}
} // namespace

std::optional<DateTime> DateTime::parseIso(const QString& text) {
    // A filled outer optional is the final answer, whether it holds a date or not.
    if (std::optional<std::optional<DateTime>> written = parseWrittenIso(text))
        return *written;
    static const QRegularExpression re(QStringLiteral(
        R"(^([+-]?\d{4,6})-(\d{2})-(\d{2})(?:[T ](\d{2})(?::?(\d{2})(?::?(\d{2})(?:[.,](\d+))?)?)?)?)"
        R"(\s*(Z|z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    // ISO years count 0 for 1 BC; the toolkit's dates have no year 0 and call 1 BC -1.
    const int isoYear = m.captured(1).toInt();
    // "0000" becomes -1 and "-0001" becomes -2; positive years stay as they are.
    const int year = isoYear <= 0 ? isoYear - 1 : isoYear;
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    // Cut or padded to exactly six digits so the number reads as microseconds: "5" becomes 500000
    // and "1234567" becomes 123456.
    QString fraction = m.captured(7).left(6);
    while (fraction.size() < 6)
        fraction += QLatin1Char('0');
    const qint64 micros = fraction.toLongLong();
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QString zone = m.captured(8);
    // Without a designator the fields are taken as local time, and the result carries the local
    // flag.
    if (zone.isEmpty()) {
        const QDateTime local(date, time, Qt::LocalTime);
        return DateTime{local.toMSecsSinceEpoch() * 1000 + micros, false};
    }
    int offsetSeconds = 0;
    if (zone != QLatin1String("Z") && zone != QLatin1String("z")) {
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        // "+02" leaves two digits and so zero minutes; "+0530" and "+05:30" both give 30.
        const int minutes = digits.size() >= 4 ? digits.mid(2, 2).toInt() : 0;
        offsetSeconds = (hours * 3600 + minutes * 60) * (zone.startsWith('-') ? -1 : 1);
    }
    const QDateTime utc(date, time, Qt::UTC);
    // The offset is subtracted to reach UTC: 12:00 at +02:00 takes off 7200 seconds and gives
    // 10:00. The original offset is not kept.
    return DateTime{(utc.toMSecsSinceEpoch() - qint64(offsetSeconds) * 1000) * 1000 + micros,
                    true};
}

} // namespace gp
