#pragma once
// The file steps of the viewer's actions on one image: the host's copy to the clipboard, the
// copy that "Save as" writes, and the phones' photo library.

#include "foundation/app_error.h"
#include "foundation/host/host_channel.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

namespace gp {

// Asks the host to put the image at `path` on the clipboard. Only a true answer counts: no
// answer, null, an error or a host that does not know the call is false.
QCoro::Task<bool> askHostToCopyImage(const HostChannel& host, QString path);

// Called after each piece of a copy with the bytes written so far; tests throw from it.
using CopyProgress = std::function<void(qint64 written)>;

// Copies `source` to `target` through a temporary file beside the target that replaces it only
// once it is whole: a copy that fails leaves an existing target as it was, and a target that
// is the source itself loses nothing. Throws AppError with the reason.
void saveImageCopy(const QString& source, const QString& target, CopyProgress progress = {});

// The photo library of the phones: puts a file into an album, asking for access first.
class PhotoLibrary {
public:
    enum class FailureKind { accessDenied, notEnoughSpace, unsupportedFormat, other };

    // A failure of the library's own kind; any other exception is a fault of another sort.
    class Failure : public AppError {
    public:
        Failure(FailureKind kind, const QString& message) : AppError(message), m_kind(kind) {}
        FailureKind kind() const { return m_kind; }

    private:
        FailureKind m_kind;
    };

    virtual ~PhotoLibrary() = default;
    virtual QCoro::Task<> saveImage(QString path, QString album) = 0;
};

// The album the app's images go to: the app's title, never translated.
inline constexpr const char* kPhotoAlbum = "Glanceport";

// The notice for a failure of the photo library.
QString photoLibraryFailureText(PhotoLibrary::FailureKind kind);

} // namespace gp
