// An error answer from a peer, as the clients describe it for notices and log lines: whatever
// the body holds, the text stays bounded.

#include "peer_link/client/http_error.h"
#include "fuzz/fuzz_target.h"

GP_FUZZ_TARGET(http_error) {
    if (size < 2)
        return 0;
    const int status = 300 + (data[0] | (data[1] << 8)) % 300;
    const gp::HttpError error(gp::HttpError::Kind::status, QStringLiteral("failed"), status,
                              gp::fuzz::bytes(data + 2, size - 2));
    const QString text = gp::describeHttpError(error);
    // The status, two peer fields cut to a few hundred characters each, and their lengths.
    GP_FUZZ_CHECK(text.size() < 700);
    GP_FUZZ_CHECK(text.startsWith(QLatin1Char('[') + QString::number(status)));
    return 0;
}
