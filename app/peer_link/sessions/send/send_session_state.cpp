#include "peer_link/sessions/send/send_session_state.h"

#include <QStringList>

namespace gp {

namespace {
QString lengthText(const std::optional<QByteArray>& bytes) {
    return bytes ? QString::number(bytes->size()) : QStringLiteral("null");
}
QString optionalText(const std::optional<QString>& text) {
    return text.value_or(QStringLiteral("null"));
}
QString optionalNumber(const std::optional<qint64>& n) {
    return n ? QString::number(*n) : QStringLiteral("null");
}
} // namespace

QString CrossFile::toString() const {
    return QStringLiteral("CrossFile(name: %1, fileType: %2, size: %3, thumbnail: %4, path: %5, "
                          "bytes: %6)")
        .arg(name, enumText(fileType), QString::number(size), lengthText(thumbnail),
             optionalText(path), lengthText(bytes));
}

QString SendingFile::toString() const {
    return QStringLiteral("SendingFile(file: %1, status: %2, token: %3, thumbnail: %4, path: %5, "
                          "bytes: %6, errorMessage: %7)")
        .arg(gp::toText(file), enumText(status), optionalText(token), lengthText(thumbnail),
             optionalText(path), lengthText(bytes), optionalText(errorMessage));
}

QString SendSessionState::toString() const {
    QStringList fileTexts;
    for (const auto& f : files)
        fileTexts << f.file.id + QLatin1String(": ") + f.toString();
    return QStringLiteral("SendSessionState(sessionId: %1, remoteSessionId: %2, status: %3, "
                          "target: %4, files: {%5}, startTime: %6, endTime: %7, cancelToken: %8, "
                          "errorMessage: %9)")
        .arg(sessionId, optionalText(remoteSessionId), enumText(status), gp::toText(target),
             fileTexts.join(QLatin1String(", ")), optionalNumber(startTime),
             optionalNumber(endTime),
             cancelToken ? (cancelToken->isCanceled() ? QStringLiteral("canceled")
                                                      : QStringLiteral("active"))
                         : QStringLiteral("null"),
             optionalText(errorMessage));
}

const SendingFile* SendSessionState::file(const QString& fileId) const {
    for (const auto& f : files)
        if (f.file.id == fileId)
            return &f;
    return nullptr;
}

SendingFile* SendSessionState::file(const QString& fileId) {
    for (auto& f : files)
        if (f.file.id == fileId)
            return &f;
    return nullptr;
}

TransferProfile transferProfileFor(const Device& target, bool thisIsDesktop) {
    const bool phone =
        target.deviceType == DeviceType::android || target.deviceType == DeviceType::ios;
    return thisIsDesktop && !phone ? TransferProfile{4, true} : TransferProfile{3, false};
}

int parallelUploadCount(const TransferProfile& profile, const QList<qint64>& sizes) {
    const int n = static_cast<int>(sizes.size());
    if (n <= 1)
        return n;
    bool anyHuge = false;
    for (qint64 size : sizes)
        anyHuge = anyHuge || size >= 64 * kMiB;
    if (anyHuge && !profile.largeChunks)
        return std::min(2, n);
    return std::min(profile.maxParallel, n);
}

qint64 minimumChunkSize(const TransferProfile& profile, qint64 fileSize) {
    if (fileSize < kMiB)
        return profile.largeChunks ? 512 * 1024 : 128 * 1024;
    if (fileSize < 10 * kMiB)
        return profile.largeChunks ? kMiB : 256 * 1024;
    if (fileSize < 20 * kMiB)
        return profile.largeChunks ? kMiB : 512 * 1024;
    return profile.largeChunks ? kMiB + kMiB / 2 : 512 * 1024;
}

} // namespace gp
