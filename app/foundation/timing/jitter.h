#pragma once
// A random share of a spread of time. Instances started together (or woken by one network
// change) run timers of the same length; each adds its own share so that they fall out of step
// instead of sending their waves of requests at the same moment.

#include <QRandomGenerator>

#include <chrono>
#include <functional>

namespace gp {

// A time between zero and the spread, both included.
using Jitter = std::function<std::chrono::milliseconds(std::chrono::milliseconds spread)>;

inline Jitter randomJitter() {
    return [](std::chrono::milliseconds spread) {
        if (spread <= std::chrono::milliseconds::zero())
            return std::chrono::milliseconds::zero();
        return std::chrono::milliseconds(
            QRandomGenerator::global()->bounded(qint64(spread.count()) + 1));
    };
}

// Always zero: timers keep their plain lengths (tests that count exact times).
inline Jitter noJitter() {
    return [](std::chrono::milliseconds) { return std::chrono::milliseconds::zero(); };
}

} // namespace gp
