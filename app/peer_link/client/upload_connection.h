#pragma once
// An upload body sent over a connection of its own instead of through Qt's HTTP client, which
// pulls a body 16 KiB per round trip between threads. The transfer runs on a thread of its own
// (UploadWorker): the window's thread never holds the body's bytes or the TLS work. This side
// presents and pins certificates as the client's own connections do, keeps the client's
// connect, send and receive time-outs on the client's timeline, and answers as the client does.
// One request per connection; it closes after the answer.

#include "peer_link/client/http_client.h"

namespace gp {

// POSTs `request` (its body a device read from its position, or bytes) to `url` as `client`
// would, and fails the same ways: HttpError of the same kinds, statuses outside 200-299 with
// their body. Bodies of 4 MiB or more go over a connection of their own; a file's body is read
// from the file by name (the same file: device, inode and size checked), an in-memory buffer's
// or raw bytes are shared, any other device is read whole first.
QCoro::Task<HttpResponse> postUploadBody(std::shared_ptr<HttpClient> client, QUrl url,
                                         PostRequest request);

} // namespace gp
