#pragma once
// The channel between the host program and the app library: method calls from the app to the
// host and events from the host to the app. Values are QVariant (null, bool, 64-bit integer,
// double, text, list, map). The host implements it; the app only sees this interface.

#include <QString>
#include <QVariant>

#include <functional>

namespace gp::engine {

struct MethodResult {
    enum class Kind { Success, Error, NotImplemented };

    Kind kind = Kind::NotImplemented;
    QVariant value;
    QString errorCode;
    QString errorMessage;

    static MethodResult success(QVariant value = {}) {
        return {Kind::Success, std::move(value), {}, {}};
    }
    static MethodResult error(QString code, QString message) {
        return {Kind::Error, {}, std::move(code), std::move(message)};
    }
    static MethodResult notImplemented() { return {}; }

    bool isSuccess() const { return kind == Kind::Success; }
};

// Runs exactly once per call, on the main thread, never inside invokeMethod itself.
using MethodReply = std::function<void(MethodResult)>;
// A handler must call its reply once; a reply dropped unanswered is answered as an error.
using MethodHandler =
    std::function<void(const QString& method, const QVariant& arguments, MethodReply reply)>;
using EventListener = std::function<void(const QVariant& event)>;

class Messenger {
public:
    virtual ~Messenger() = default;

    virtual void invokeMethod(const QString& channel, const QString& method,
                              const QVariant& arguments, MethodReply reply) = 0;
    virtual void setMethodHandler(const QString& channel, MethodHandler handler) = 0;

    // Host-to-app events (power events). Listeners run on the main thread.
    virtual int listen(const QString& channel, EventListener listener) = 0;
    virtual void cancelListen(int subscription) = 0;
    virtual void sendEvent(const QString& channel, const QVariant& event) = 0;
    virtual int listenerCount(const QString& channel) const = 0;
};

// The host's own channel and the channel of its sleep, wake and terminate component.
inline constexpr const char* kHostChannel = "glanceport-host/macos";
inline constexpr const char* kPowerEventChannel = "glanceport-host/power";

// The error code of a host call whose work did not finish within its bound.
inline constexpr const char* kTimedOut = "timed_out";

} // namespace gp::engine
