#pragma once
// "The first frame": the root view is complete and the event loop has turned once. Start-up
// work that must not delay the first paint waits for it. A window started hidden renders no
// frame at all, so this never waits for a painted frame: it is reached shown or not.

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <vector>

namespace gp {

class FirstFrame : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool reached() const { return m_reached; }

    // Runs the callback after the first frame, in the order of registration; registered once
    // the first frame has passed, it runs on the next turn of the event loop. An exception
    // from a callback is logged under "Init" and does not stop the others.
    void onFirstFrame(std::function<void()> callback);
    // Completes after the first frame (on the next turn when it has passed already).
    QCoro::Task<> wait();

    // The root view calls this when it is complete.
    void rootViewCompleted();

signals:
    void firstFrameReached();

private:
    void runPending();

    bool m_completed = false;
    bool m_reached = false;
    bool m_scheduled = false;
    std::vector<std::function<void()>> m_pending;
};

} // namespace gp
