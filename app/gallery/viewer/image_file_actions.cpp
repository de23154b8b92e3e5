/*
 * Handles an image leaving the app, and each step reports failure in its own way. The clipboard
 * request logs an exception and answers false, while the file copy throws an AppError that carries
 * the reason. For the photo library, only the kind of failure is turned into a text here.
 */
#include "gallery/viewer/image_file_actions.h"

#include "foundation/files/save_file.h"
#include "foundation/logging/logger.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QVariantMap>

namespace gp {

QCoro::Task<bool> askHostToCopyImage(const HostChannel& host, QString path) {
    // Built before the await: g++ 12 [string-literals]
    const QString method = QStringLiteral("copyImage");
    const QVariantMap arguments{{QStringLiteral("imagePath"), path}};
    try {
        const MethodResult result = co_await host.invoke(method, arguments);
        // The type is checked first because QVariant::toBool also converts numbers and text: an
        // answer of 1 would otherwise count as success.
        co_return result.isSuccess() && result.value.typeId() == QMetaType::Bool &&
            result.value.toBool();
    } catch (const std::exception& e) {
        // The viewer shows that the copy failed; the reason goes to the log.
        Logger::get(QStringLiteral("ImageViewer"))
            .warning(QStringLiteral("The host could not copy the image"), errorText(e));
        co_return false;
    }
}

void saveImageCopy(const QString& source, const QString& target, CopyProgress progress) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Could not read %1: %2").arg(source, in.errorString()));
    // The temporary file lies in the target's folder, so the rename that ends it stays on one
    // file system and the target is replaced whole or not at all.
    QSaveFile out(target);
    // With the fallback on, Qt would write straight into the target when no temporary file can be
    // made beside it, and a copy cut short would damage it.
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        throw AppError(QStringLiteral("Could not write %1: %2").arg(target, out.errorString()));
    constexpr qint64 kPiece = 256 * 1024;
    qint64 written = 0;
    while (!in.atEnd()) {
        const QByteArray piece = in.read(kPiece);
        // An empty piece can mean the end of the file as well as a failed read, so the error state
        // is needed to tell them apart.
        if (piece.isEmpty() && in.error() != QFileDevice::NoError)
            throw AppError(QStringLiteral("Could not read %1: %2").arg(source, in.errorString()));
        if (out.write(piece) != piece.size())
            throw AppError(QStringLiteral("Could not write %1: %2").arg(target, out.errorString()));
        written += piece.size();
        // An exception from the callback leaves before the commit, so the QSaveFile destructor
        // drops the temporary file and the target stays as it was.
        if (progress)
            progress(written);
    }
    if (const auto failure = commitSaveFile(out))
        throw AppError(QStringLiteral("Could not write %1: %2").arg(target, *failure));
}

QString photoLibraryFailureText(PhotoLibrary::FailureKind kind) {
    switch (kind) {
    case PhotoLibrary::FailureKind::accessDenied:
        return QStringLiteral("Permission to access the gallery is denied.");
    case PhotoLibrary::FailureKind::notEnoughSpace:
        return QStringLiteral("Not enough space for storage.");
    case PhotoLibrary::FailureKind::unsupportedFormat:
        return QStringLiteral("Unsupported file formats.");
    case PhotoLibrary::FailureKind::other:
        break;
    }
    return QStringLiteral("An unexpected error has occurred.");
}

} // namespace gp
