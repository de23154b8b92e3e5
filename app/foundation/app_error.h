#pragma once
// The app's failures: an exception carrying the message that the user or the log sees.

#include <QString>

#include <stdexcept>

namespace gp {

class AppError : public std::runtime_error {
public:
    explicit AppError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// The text of any exception, for log lines and notices.
inline QString errorText(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

} // namespace gp
