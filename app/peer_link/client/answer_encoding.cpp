#include "peer_link/client/answer_encoding.h"

#include "peer_link/client/http_error.h"

#include <zlib.h>

#include <limits>

namespace gp {

namespace {

enum class Inflated { done, tooLong, malformed };

// windowBits as zlib takes them: 15 + 16 a gzip stream, 15 + 32 a zlib or gzip stream (by its
// header), -15 a raw deflate stream.
Inflated inflateWithin(const QByteArray& body, int windowBits, qint64 limit, QByteArray& out) {
    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK)
        return Inflated::malformed;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.constData()));
    stream.avail_in = uInt(body.size());
    out.clear();
    constexpr qsizetype kPiece = 16 * 1024;
    Inflated result = Inflated::malformed;
    for (;;) {
        // One byte beyond the limit tells a longer answer from one of exactly the limit.
        if (out.size() > limit) {
            result = Inflated::tooLong;
            break;
        }
        const qsizetype room = std::min<qsizetype>(kPiece, limit + 1 - out.size());
        const qsizetype at = out.size();
        out.resize(at + room);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + at);
        stream.avail_out = uInt(room);
        const int status = inflate(&stream, Z_NO_FLUSH);
        out.resize(at + room - qsizetype(stream.avail_out));
        if (status == Z_STREAM_END) {
            result = out.size() > limit ? Inflated::tooLong : Inflated::done;
            break;
        }
        // Bytes that are no such stream, or input used up before the stream's end.
        if (status != Z_OK || (stream.avail_in == 0 && stream.avail_out > 0))
            break;
    }
    inflateEnd(&stream);
    return result;
}

} // namespace

QByteArray inflateAnswer(const QByteArray& contentEncoding, const QByteArray& body, qint64 limit) {
    const QByteArray encoding = contentEncoding.trimmed().toLower();
    if (encoding.isEmpty() || encoding == "identity")
        return body;
    if (encoding != "gzip" && encoding != "x-gzip" && encoding != "deflate")
        throw HttpError(HttpError::Kind::other, QStringLiteral("Unsupported content encoding"));
    if (body.size() > qint64(std::numeric_limits<uInt>::max()))
        throw HttpError(HttpError::Kind::other, answerTooLarge(limit));
    QByteArray out;
    Inflated result = inflateWithin(body, encoding == "deflate" ? 15 + 32 : 15 + 16, limit, out);
    // "deflate" is meant as a zlib stream, yet some servers send the raw stream.
    if (result == Inflated::malformed && encoding == "deflate")
        result = inflateWithin(body, -15, limit, out);
    if (result == Inflated::tooLong)
        throw HttpError(HttpError::Kind::other, answerTooLarge(limit));
    if (result == Inflated::malformed)
        throw HttpError(HttpError::Kind::other, QStringLiteral("Decompression failed"));
    return out;
}

} // namespace gp
