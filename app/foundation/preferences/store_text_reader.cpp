/*
 * Reads a JSON text into a Json value by recursive descent over the raw bytes, and gives up at the
 * first byte that does not fit. All the reading methods share one cursor: on success each leaves
 * it just behind what it read, and on failure it stays where it stopped, since nothing is tried a
 * second time. Objects and arrays call back into value() for their elements. Texts are checked and
 * decoded here, with plain stretches copied whole, while numbers are cut out and handed to the
 * JSON library.
 */
#include "foundation/preferences/store_text_reader.h"

#include <cstring>

namespace gp {

namespace {

class StoreJsonReader {
public:
    // Keeps pointers into the text's bytes, not a copy, so the text must outlive the reader and
    // stay unchanged.
    explicit StoreJsonReader(const QByteArray& text)
        : m_at(text.constData()), m_end(text.constData() + text.size()) {}

    bool document(Json& out) {
        space();
        if (!value(out))
            return false;
        space();
        // Anything but white space after the value fails the whole text, so "{} x" is refused.
        return m_at == m_end;
    }

private:
    void space() {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }

    bool word(const char* expected, Json literal, Json& out) {
        const std::size_t size = std::strlen(expected);
        // The length is compared first so that memcmp never reads past the end. What follows the
        // word is the caller's to check: in "truex" the x fails as a missing separator or as
        // trailing text.
        if (std::size_t(m_end - m_at) < size || std::memcmp(m_at, expected, size) != 0)
            return false;
        m_at += size;
        out = std::move(literal);
        return true;
    }

    bool value(Json& out) {
        if (m_at == m_end)
            return false;
        switch (*m_at) {
        case '{': return object(out);
        case '[': return array(out);
        case '"': {
            std::string text;
            if (!string(text))
                return false;
            out = std::move(text);
            return true;
        }
        case 't': return word("true", Json(true), out);
        case 'f': return word("false", Json(false), out);
        case 'n': return word("null", Json(nullptr), out);
        default: return number(out);
        }
    }

    bool object(Json& out) {
        ++m_at;
        // Set before the first key, so that "{}" gives an empty object and not null.
        out = Json::object();
        space();
        if (m_at < m_end && *m_at == '}') {
            ++m_at;
            return true;
        }
        while (true) {
            space();
            std::string key;
            if (m_at == m_end || *m_at != '"' || !string(key))
                return false;
            space();
            if (m_at == m_end || *m_at != ':')
                return false;
            ++m_at;
            space();
            Json element;
            if (!value(element))
                return false;
            // Which of two values of one key wins is the library's to say.
            if (out.contains(key))
                return false;
            out[std::move(key)] = std::move(element);
            space();
            if (m_at == m_end)
                return false;
            if (*m_at == '}') {
                ++m_at;
                return true;
            }
            if (*m_at != ',')
                return false;
            // After a comma the loop demands another key, so "{"a":1,}" fails at the brace.
            ++m_at;
        }
    }

    bool array(Json& out) {
        ++m_at;
        out = Json::array();
        space();
        if (m_at < m_end && *m_at == ']') {
            ++m_at;
            return true;
        }
        while (true) {
            space();
            Json element;
            if (!value(element))
                return false;
            out.push_back(std::move(element));
            space();
            if (m_at == m_end)
                return false;
            if (*m_at == ']') {
                ++m_at;
                return true;
            }
            if (*m_at != ',')
                return false;
            // A trailing comma fails here too: in "[1,]" value() passes the bracket to number(),
            // which finds no character it can take.
            ++m_at;
        }
    }

    // The number's characters are the library's to read: it decides between the kinds.
    bool number(Json& out) {
        const auto numberChar = [](char c) {
            return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' ||
                   c == 'E';
        };
        const char* start = m_at;
        // Takes the longest run of number characters without checking their order: "1-2" is cut
        // out as one piece, and the library then refuses it.
        while (m_at < m_end && numberChar(*m_at))
            ++m_at;
        if (m_at == start)
            return false;
        // With exceptions turned off, a malformed number comes back as a discarded value instead
        // of throwing.
        Json parsed = Json::parse(start, m_at, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_number())
            return false;
        out = std::move(parsed);
        return true;
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    bool hex4(unsigned& out) {
        if (m_end - m_at < 4)
            return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigit(m_at[i]);
            if (digit < 0)
                return false;
            out = out * 16 + unsigned(digit);
        }
        // The cursor moves only once all four digits have proved good.
        m_at += 4;
        return true;
    }

    // Splits the code into groups of six bits, lowest last: 0xE9 becomes C3 A9, and 0x20AC becomes
    // E2 82 AC. The caller has already joined or refused surrogates, so none reaches the
    // three-byte branch.
    static void appendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }

    // One well-formed UTF-8 sequence of two to four bytes (no overlong forms, no surrogates,
    // nothing above U+10FFFF) at m_at; its length, or 0.
    std::size_t utf8Sequence() const {
        // Past the end this reads as 0, which is no continuation byte, so a sequence cut off by
        // the end of the text fails without a length check of its own.
        const auto byte = [this](std::ptrdiff_t i) {
            return m_at + i < m_end ? static_cast<unsigned char>(m_at[i]) : 0u;
        };
        const auto tail = [&](std::ptrdiff_t i) { return (byte(i) & 0xC0) == 0x80; };
        const unsigned lead = byte(0);
        // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
        if (lead >= 0xC2 && lead <= 0xDF)
            return tail(1) ? 2 : 0;
        if (lead >= 0xE0 && lead <= 0xEF) {
            const unsigned second = byte(1);
            // After E0, a second byte below A0 would be overlong; after ED, one above 9F would
            // encode a surrogate. The second byte's other bounds are left to tail(1).
            if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F))
                return 0;
            return tail(1) && tail(2) ? 3 : 0;
        }
        if (lead >= 0xF0 && lead <= 0xF4) {
            const unsigned second = byte(1);
            // Below 90 after F0 is overlong, and above 8F after F4 lies beyond U+10FFFF.
            if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
                return 0;
            return tail(1) && tail(2) && tail(3) ? 4 : 0;
        }
        return 0;
    }

    // Alternates between copying a run of plain bytes and decoding one escape, until the closing
    // quote. `out` is appended to, so callers pass it in empty.
    bool string(std::string& out) {
        ++m_at; // the opening quote
        while (true) {
            const char* run = m_at;
            while (m_at < m_end) {
                const auto c = static_cast<unsigned char>(*m_at);
                // Only these three kinds of byte end a run; other ASCII and whole UTF-8 sequences
                // stay in it and are copied unchanged.
                if (c == '"' || c == '\\' || c < 0x20)
                    break;
                if (c < 0x80) {
                    ++m_at;
                    continue;
                }
                const std::size_t size = utf8Sequence();
                if (size == 0)
                    return false;
                m_at += size;
            }
            out.append(run, m_at);
            // The run stopped at the end of the text or at a raw control character, and neither
            // may stand inside a text. The end is tested first because m_end must not be read.
            if (m_at == m_end || static_cast<unsigned char>(*m_at) < 0x20)
                return false;
            if (*m_at == '"') {
                ++m_at;
                return true;
            }
            ++m_at; // the backslash
            if (m_at == m_end)
                return false;
            const char escaped = *m_at++;
            switch (escaped) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned code = 0;
                if (!hex4(code))
                    return false;
                // A low surrogate is valid only behind a high one, where the next branch consumes
                // it; met first, it is an error.
                if (code >= 0xDC00 && code <= 0xDFFF)
                    return false;
                if (code >= 0xD800 && code <= 0xDBFF) {
                    unsigned low = 0;
                    if (m_end - m_at < 2 || m_at[0] != '\\' || m_at[1] != 'u')
                        return false;
                    m_at += 2;
                    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                    // 0x1F600.
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(out, code);
                break;
            }
            default: return false;
            }
        }
    }

    const char* m_at;
    const char* m_end;
};

} // namespace

// A failure drops whatever was built up to then. The kind of the outermost value is not checked,
// so a text holding just 5 succeeds, and a caller that needs an object must test for one.
std::optional<Json> readStoreJson(const QByteArray& text) {
    Json out;
    StoreJsonReader reader(text);
    if (!reader.document(out))
        return std::nullopt;
    return out;
}

} // namespace gp
