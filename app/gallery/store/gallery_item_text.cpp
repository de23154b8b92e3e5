/*
 * Parses one stored gallery item in a single forward pass, with no JSON document in between. The
 * public function chains the reader's calls in the fixed key order, and each call moves a shared
 * cursor past what it accepted. The first mismatch ends the chain, and the whole text is then
 * answered with none, never with a half-filled item.
 */
#include "gallery/store/gallery_item_text.h"

namespace gp {

namespace {

// A cursor over the text; every read answers false where the text leaves the written form.
class WrittenItemReader {
public:
    explicit WrittenItemReader(const QString& text) : m_text(text) {}

    // A mismatch leaves the cursor where it was, so optionalText and optionalDateTime can try null
    // first and then a quoted text at the same place.
    bool literal(QLatin1String expected) {
        if (m_text.size() - m_at < expected.size() ||
            QStringView(m_text).mid(m_at, expected.size()) != expected)
            return false;
        m_at += expected.size();
        return true;
    }

    // A text without escapes, controls or lone halves of surrogate pairs: what it holds is
    // exactly what a JSON decoder would make of it.
    bool text(QString& out) {
        if (!literal(QLatin1String("\"")))
            return false;
        const qsizetype start = m_at;
        for (; m_at < m_text.size(); ++m_at) {
            const QChar c = m_text[m_at];
            if (c == QLatin1Char('"')) {
                // Set only at the closing quote; an unterminated text leaves `out` untouched.
                out = m_text.mid(start, m_at - start);
                ++m_at;
                return true;
            }
            if (c == QLatin1Char('\\') || c.unicode() < 0x20)
                return false;
            // Steps over the high half, and the loop's own step takes the low one: U+1F600, stored
            // as D83D DE00, is passed as one character. A high half at the very end falls through
            // to the refusal.
            if (c.isHighSurrogate() && m_at + 1 < m_text.size() && m_text[m_at + 1].isLowSurrogate())
                ++m_at; // a whole pair
            else if (c.isSurrogate())
                return false;
        }
        return false;
    }

    bool optionalText(std::optional<QString>& out) {
        if (literal(QLatin1String("null"))) {
            out.reset();
            return true;
        }
        QString value;
        if (!text(value))
            return false;
        out = std::move(value);
        return true;
    }

    bool dateTime(DateTime& out) {
        QString value;
        if (!text(value))
            return false;
        const std::optional<DateTime> parsed = DateTime::parseIso(value);
        if (!parsed)
            return false;
        out = *parsed;
        return true;
    }

    bool optionalDateTime(std::optional<DateTime>& out) {
        if (literal(QLatin1String("null"))) {
            out.reset();
            return true;
        }
        DateTime value;
        if (!dateTime(value))
            return false;
        out = value;
        return true;
    }

    // "0", or up to nine digits without a leading zero, with or without a minus: always an int.
    bool smallInteger(int& out) {
        const bool negative = literal(QLatin1String("-"));
        const qsizetype start = m_at;
        qint64 value = 0; // ten digits at most, so it never overflows
        // Reads a tenth digit only to see that there are too many: 1234567890 stops with 10 digits
        // and is refused, while 999999999 fits an int. The bound of 0x80 is needed because isDigit
        // also accepts the digits of other scripts.
        while (m_at < m_text.size() && m_at - start < 10 && m_text[m_at].isDigit() &&
               m_text[m_at].unicode() < 0x80) {
            value = value * 10 + (m_text[m_at].unicode() - '0');
            ++m_at;
        }
        const qsizetype digits = m_at - start;
        // Refuses a lone minus, 007 and -0, but takes 0 and -12.
        if (digits == 0 || digits > 9 || (digits > 1 && m_text[start] == QLatin1Char('0')) ||
            (negative && value == 0))
            return false;
        out = int(negative ? -value : value);
        return true;
    }

    // Asked last, so that a text going on after the closing brace is refused.
    bool atEnd() const { return m_at == m_text.size(); }

private:
    const QString& m_text;
    qsizetype m_at = 0;
};

} // namespace

std::optional<GalleryItem> readWrittenGalleryItem(const QString& text) {
    WrittenItemReader in(text);
    GalleryItem item;
    const bool read = in.literal(QLatin1String("{\"id\":")) && in.text(item.id) &&
                      in.literal(QLatin1String(",\"fileName\":")) && in.text(item.fileName) &&
                      in.literal(QLatin1String(",\"timestamp\":")) && in.dateTime(item.timestamp) &&
                      in.literal(QLatin1String(",\"fingerprint\":")) &&
                      in.optionalText(item.fingerprint) &&
                      in.literal(QLatin1String(",\"alias\":")) && in.optionalText(item.alias) &&
                      in.literal(QLatin1String(",\"whenDeleted\":")) &&
                      in.optionalDateTime(item.whenDeleted) &&
                      in.literal(QLatin1String(",\"version\":")) && in.smallInteger(item.version) &&
                      in.literal(QLatin1String("}")) && in.atEnd();
    if (!read)
        return std::nullopt;
    return item;
}

} // namespace gp
