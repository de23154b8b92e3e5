#pragma once
// One instance per user: a lock file in the config folder, taken before the identity is read
// or made and held until the process ends, so that two starts at once neither make two
// identities nor rewrite one preferences file from two memories.

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>

namespace gp {

// "<config>/glanceport/instance.lock".
QString defaultInstanceLockPath();

// Takes the lock at `lockPath` for this process (a lock left by a process that is gone is
// taken over), or, while another live process holds it, asks that instance to show its
// window. Yields true when the holder took over: this process must start nothing. Retries
// both until `bound` has passed; the holder may still be making its identity or starting its
// server. Throws AppError when the lock cannot be made, or the holder neither ends nor answers
// within the bound.
QCoro::Task<bool> takeInstanceLockOrHandOver(QString lockPath, std::chrono::milliseconds bound);

} // namespace gp
