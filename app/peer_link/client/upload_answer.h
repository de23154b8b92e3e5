#pragma once
// The receiver's answer to an upload, read from the bytes it sends: status, headers and a body
// of at most kUploadAnswerLimit. The receiver may answer early, before it took the whole body,
// and a hostile one may send anything, so the bytes come in as they arrive and nothing beyond
// the limits is kept.

#include <QByteArray>
#include <QList>
#include <QPair>

#include <cstddef>
#include <memory>
#include <string>

namespace gp {

struct UploadAnswer {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

class UploadAnswerReader {
public:
    // Header blocks longer than this fail the answer.
    static constexpr std::uint32_t kHeaderLimit = 16 * 1024;

    UploadAnswerReader();
    ~UploadAnswerReader();
    UploadAnswerReader(const UploadAnswerReader&) = delete;
    UploadAnswerReader& operator=(const UploadAnswerReader&) = delete;

    // Takes the next bytes; true once the answer is whole (later bytes are ignored). Throws
    // AppError ("Malformed answer: …") when they are no HTTP answer or pass a limit.
    bool feed(const char* data, std::size_t size);
    bool isDone() const;
    // Once done.
    UploadAnswer answer() const;

private:
    struct Parser;
    std::unique_ptr<Parser> m_parser;
    // Bytes the parser has not taken yet: a header block split across reads.
    std::string m_pending;
};

} // namespace gp
