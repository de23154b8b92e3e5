#include "peer_link/sessions/receive/received_upload.h"

#include "foundation/ids/uuid.h"
#include "foundation/files/file_saver.h"
#include "foundation/files/upload_errors.h"

#include <QImageReader>

namespace gp {

namespace {

// The peer's own names stay; the folder they lie in is this machine's and is left out. A text
// that still names a path of the folder says no more than that the file could not be stored.
QString withoutLocalPaths(QString reply, const QString& destinationDirectory) {
    if (destinationDirectory.isEmpty())
        return reply;
    reply.replace(destinationDirectory + QLatin1Char('/'), QString());
    if (reply.contains(destinationDirectory))
        return QStringLiteral("The file could not be stored");
    return reply;
}

} // namespace

UploadFailure describeUploadFailure(std::exception_ptr error, const QString& destinationDirectory) {
    const QString writeFailed = QStringLiteral("WRITE_FAILED");
    try {
        std::rethrow_exception(error);
    } catch (const UploadException& e) {
        // Its only path is the final one, which the peer knows by the name it chose.
        return {e.code(), e.status(), e.message(),
                withoutLocalPaths(e.message(), destinationDirectory)};
    } catch (const SessionInvalidException&) {
        const QString message = QStringLiteral("Server is in invalid state");
        return {QStringLiteral("SESSION_INVALID"), 500, message, message};
    } catch (const FileSystemError& e) {
        QString reply = e.plainMessage();
        if (!e.osError().isEmpty())
            reply += QStringLiteral(" (OS Error: ") + e.osError() + QLatin1Char(')');
        return {writeFailed, 500, e.message(), withoutLocalPaths(reply, destinationDirectory),
                e.outOfSpace()};
    } catch (const std::exception& e) {
        // Other failures (the gallery's store, the connection) may name any file.
        return {writeFailed, 500, errorText(e), QStringLiteral("The file could not be stored")};
    } catch (...) {
        const QString message = QStringLiteral("The file could not be stored");
        return {writeFailed, 500, message, message};
    }
}

void checkReceivedImage(const QString& path, const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QByteArray format = dot < 0 ? QByteArray() : name.mid(dot + 1).toLower().toLatin1();
    const QString invalid = QStringLiteral("INVALID_CONTENT");
    if (format.isEmpty() || !QImageReader::supportedImageFormats().contains(format))
        throw UploadException(invalid, QStringLiteral("Only images can be received"), 415);
    // The handler of the named type alone: a file of another type under this name is refused.
    QImageReader reader(path, format);
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.canRead() ? reader.size() : QSize();
    if (!size.isValid() || size.isEmpty())
        throw UploadException(invalid,
                              QStringLiteral("The file is not a %1 image")
                                  .arg(QString::fromLatin1(format).toUpper()),
                              415);
}

GalleryItem receivedGalleryItem(const UploadTarget& target, const DateTime& now) {
    const FileDto& descriptor = target.file.file;
    GalleryItem item;
    item.id = newRandomId();
    item.fileName = relativeToDirectory(target.path, target.destinationDirectory);
    item.timestamp = descriptor.timestamp
                         ? DateTime::fromMSecsSinceEpoch(*descriptor.timestamp, true)
                         : now.toLocal();
    item.fingerprint = descriptor.fingerprint.value_or(target.sender.fingerprint);
    item.alias = descriptor.alias.value_or(target.sender.alias);
    return item;
}

} // namespace gp
