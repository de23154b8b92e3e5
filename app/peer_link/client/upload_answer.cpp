/*
 * Parses an HTTP answer piece by piece with Beast, under fixed limits for header and body. feed()
 * collects bytes until the parser reports the message whole; answer() then copies the result into
 * Qt types.
 */
#include "peer_link/client/upload_answer.h"

#include "foundation/app_error.h"
#include "peer_link/client/http_client.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

namespace gp {

namespace http = boost::beast::http;

struct UploadAnswerReader::Parser {
    http::response_parser<http::string_body> parser;
};

UploadAnswerReader::UploadAnswerReader() : m_parser(std::make_unique<Parser>()) {
    m_parser->parser.header_limit(kHeaderLimit);
    m_parser->parser.body_limit(std::uint64_t(kUploadAnswerLimit));
}

UploadAnswerReader::~UploadAnswerReader() = default;

bool UploadAnswerReader::feed(const char* data, std::size_t size) {
    auto& parser = m_parser->parser;
    if (parser.is_done())
        return true;
    m_pending.append(data, size);
    // put() may take only part of the bytes, for example the header before the body, so it is
    // called until the answer is whole or it needs more. Bytes it did not take stay at the front
    // of m_pending for the next feed().
    while (!m_pending.empty() && !parser.is_done()) {
        boost::system::error_code ec;
        const auto used = parser.put(boost::asio::buffer(m_pending.data(), m_pending.size()), ec);
        if (ec == http::error::need_more)
            break;
        if (ec)
            throw AppError(
                QStringLiteral("Malformed answer: %1").arg(QString::fromStdString(ec.message())));
        m_pending.erase(0, used);
        // No progress without an error would otherwise repeat forever.
        if (used == 0)
            break;
    }
    return parser.is_done();
}

bool UploadAnswerReader::isDone() const {
    return m_parser->parser.is_done();
}

UploadAnswer UploadAnswerReader::answer() const {
    const auto& message = m_parser->parser.get();
    UploadAnswer answer;
    answer.status = int(message.result_int());
    answer.body = QByteArray::fromStdString(message.body());
    // A header sent twice gives two entries.
    for (const auto& field : message)
        answer.headers.append(
            {QByteArray(field.name_string().data(), qsizetype(field.name_string().size())),
             QByteArray(field.value().data(), qsizetype(field.value().size()))});
    return answer;
}

} // namespace gp
