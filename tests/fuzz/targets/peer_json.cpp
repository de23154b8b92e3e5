// Every JSON body a peer sends us, to a route or as the answer to a request of ours, read the way
// the routes and the clients read it: a text that maps gives a record whose JSON maps again, to
// the same JSON (the first encoding may normalise, as a file type taken from the name does).

#include "fuzz/fuzz_target.h"
#include "peer_link/messages/peer_messages.h"
#include "peer_link/server/request_ops.h"

namespace {

template <class T> void decodeAs(const QString& text) {
    const std::optional<T> record = gp::decodeJsonBody<T>(text);
    if (!record)
        return;
    const std::string encoded = gp::toJson(*record).dump();
    const std::optional<T> again = gp::decodeJsonBody<T>(QString::fromStdString(encoded));
    GP_FUZZ_CHECK(again && gp::toJson(*again).dump() == encoded);
}

} // namespace

GP_FUZZ_TARGET(peer_json) {
    if (size == 0)
        return 0;
    // The first byte picks the record; the routes' bodies arrive as text, malformed UTF-8
    // replaced as the body reader would refuse it.
    const QString text = QString::fromUtf8(gp::fuzz::bytes(data + 1, size - 1));
    switch (data[0] % 6) {
    case 0:
        decodeAs<gp::RegisterDto>(text);
        break;
    case 1:
        decodeAs<gp::PairDto>(text);
        break;
    case 2:
        decodeAs<gp::NotifyDto>(text);
        break;
    case 3:
        decodeAs<gp::CaptureDto>(text);
        break;
    case 4:
        decodeAs<gp::PrepareUploadRequestDto>(text);
        break;
    default:
        decodeAs<gp::PrepareUploadResponseDto>(text);
        break;
    }
    return 0;
}
