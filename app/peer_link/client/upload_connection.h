#pragma once
// An upload body sent over a connection of its own instead of through Qt's HTTP client, which
// pulls a body 16 KiB per round trip between threads. The connection presents and pins
// certificates as the client's own do, keeps the client's connect, send and receive
// time-outs, writes HTTP/1.1 itself in TLS writes of its own size without Nagle's delay, and
// reads the answer with Beast's parser. One request per connection; it closes after the answer.

#include "peer_link/client/http_client.h"

namespace gp {

// POSTs `request` (its body a device read from its position, or bytes) to `url` as `client`
// would, and fails the same ways: HttpError of the same kinds, statuses outside 200-299 with
// their body. Bodies of 4 MiB or more go over a connection of their own.
QCoro::Task<HttpResponse> postUploadBody(std::shared_ptr<HttpClient> client, QUrl url,
                                         PostRequest request);

} // namespace gp
