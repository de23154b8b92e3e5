#pragma once
// The failures of storing an incoming file: a file-system error with its path, an upload that
// failed with a reply code, and a session that went away while its file was written.

#include "foundation/app_error.h"

#include <cerrno>

namespace gp {

// A file operation that failed; carries the path it was about, and the system's error number
// where the failure came with one (0 otherwise).
class FileSystemError : public AppError {
public:
    FileSystemError(const QString& message, const QString& path, const QString& osError = {},
                    int systemError = 0)
        : AppError(describe(message, path, osError)), m_message(message), m_path(path),
          m_osError(osError), m_systemError(systemError) {}

    QString plainMessage() const { return m_message; }
    QString path() const { return m_path; }
    QString osError() const { return m_osError; }
    // The disk (or the user's share of it) is full.
    bool outOfSpace() const { return m_systemError == ENOSPC || m_systemError == EDQUOT; }

private:
    static QString describe(const QString& message, const QString& path, const QString& osError) {
        QString text = message + QStringLiteral(", path = '") + path + QLatin1Char('\'');
        if (!osError.isEmpty())
            text += QStringLiteral(" (OS Error: ") + osError + QLatin1Char(')');
        return text;
    }
    QString m_message;
    QString m_path;
    QString m_osError;
    int m_systemError;
};

// An upload that failed in a way the sender is told about with a code, e.g. "SIZE_MISMATCH"
// or "WRITE_FAILED".
class UploadException : public AppError {
public:
    // `status`: the reply's status; 500 unless the sender's file itself is at fault.
    UploadException(QString code, const QString& message, int status = 500)
        : AppError(message), m_code(std::move(code)), m_status(status) {}
    QString code() const { return m_code; }
    int status() const { return m_status; }

private:
    QString m_code;
    int m_status;
};

// The receive session is gone, no longer sending, or lacks the file; the writer also raises it
// to stop an upload that was cancelled.
class SessionInvalidException : public AppError {
public:
    SessionInvalidException() : AppError(QStringLiteral("SessionInvalidException")) {}
};

} // namespace gp
