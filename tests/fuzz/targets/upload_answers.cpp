// The receiver's answer to an upload, in pieces of any size: read whole within its limits, or
// refused with a message; never more body than the limit.

#include "foundation/app_error.h"
#include "fuzz/fuzz_target.h"
#include "peer_link/client/http_client.h"
#include "peer_link/client/upload_answer.h"

GP_FUZZ_TARGET(upload_answers) {
    if (size < 1)
        return 0;
    // The first byte sets the size of the reads the bytes arrive in.
    const std::size_t piece = 1 + data[0] % 64;
    gp::UploadAnswerReader reader;
    bool done = false;
    try {
        for (std::size_t at = 1; at < size && !done; at += piece)
            done =
                reader.feed(reinterpret_cast<const char*>(data + at), std::min(piece, size - at));
    } catch (const gp::AppError& e) {
        GP_FUZZ_CHECK(e.message().startsWith(QLatin1String("Malformed answer: ")));
        return 0;
    }
    GP_FUZZ_CHECK(done == reader.isDone());
    if (done) {
        const gp::UploadAnswer answer = reader.answer();
        GP_FUZZ_CHECK(answer.status >= 0 && answer.status <= 999);
        GP_FUZZ_CHECK(answer.body.size() <= gp::kUploadAnswerLimit);
    }
    return 0;
}
