#pragma once
// What one upload ends as: the gallery entry of a stored file, or the failure as the file's
// record and the log keep it and as the peer is told it.

#include "gallery/store/gallery_item.h"
#include "peer_link/sessions/receive/receive_sessions.h"

#include <exception>

namespace gp {

struct UploadFailure {
    QString code;
    int status = 500;
    // For the file's record and the log: may name paths of this machine.
    QString message;
    // For the peer: the same failure without a path of this machine.
    QString replyMessage;
    // The disk was full: the user is told so in words of the app's language.
    bool outOfSpace = false;
};

UploadFailure describeUploadFailure(std::exception_ptr error, const QString& destinationDirectory);

// Throws UploadException "INVALID_CONTENT" (status 415) unless the file at `path` is an image
// of the type that the extension of `name` says, one this device can show: the gallery lists
// only pictures, and a program or a page named ".png" is none. Reads the header and the size,
// not every pixel.
void checkReceivedImage(const QString& path, const QString& name);

// The entry of a file stored at the target's path; `now` is the receive time, taken when the
// descriptor has no time.
GalleryItem receivedGalleryItem(const UploadTarget& target, const DateTime& now);

} // namespace gp
