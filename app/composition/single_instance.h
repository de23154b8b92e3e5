#pragma once
// One instance per user: a lock file in the config folder, taken before the identity is read
// or made and held until the process ends, so that two starts at once neither make two
// identities nor rewrite one preferences file from two memories.

#include "foundation/app_error.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>

namespace gp {

// "<config>/glanceport/instance.lock".
QString defaultInstanceLockPath();

// Another live process holds the lock and neither the show route nor its local channel
// answered: the holder is stopped or hangs.
class HolderNotAnswering : public AppError {
public:
    explicit HolderNotAnswering(qint64 pid);
};

// Takes the lock at `lockPath` for this process (a lock left by a process that is gone is
// taken over at once) and opens this instance's local channel, or, while another live process
// holds it, asks that instance to show its window: once through the show route with a short
// bound, then through the holder's local channel, which needs no server. Yields true when the
// holder took over: this process must start nothing. Throws HolderNotAnswering when the holder
// took the request and did not confirm it within `patience`, or neither ended nor opened its
// channel within twice that; AppError when the lock cannot be made.
QCoro::Task<bool> takeInstanceLockOrHandOver(QString lockPath, std::chrono::milliseconds patience);

} // namespace gp
