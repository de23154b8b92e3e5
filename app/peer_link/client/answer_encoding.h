#pragma once
// Compressed answers of peers, inflated by this client itself: the toolkit's own inflation
// keeps the whole of what arrives in one read of its connection, inflated, before the client
// can count a byte of it, so a peer's small compressed answer could take hundreds of megabytes.
// The client offers these encodings itself (the toolkit then hands it the bytes as sent) and
// inflates within its bound on an answer.

#include <QByteArray>

namespace gp {

// The Accept-Encoding of a client that takes compressed answers.
inline constexpr const char* kAcceptedAnswerEncodings = "gzip, deflate";

// The body of an answer sent with this Content-Encoding (empty or "identity": as it is), at
// most `limit` bytes once inflated. Throws HttpError (kind other) with answerTooLarge(limit)
// when it is longer, and when it does not inflate or has another encoding.
QByteArray inflateAnswer(const QByteArray& contentEncoding, const QByteArray& body, qint64 limit);

} // namespace gp
