// The session's end: the quit event that the toolkit sends the application when the session
// manager ends the session (as its die message does) becomes one quit request, whether the
// window is shown or hidden. The window gets no close (which the app would turn into a hide to
// the tray) and the event loop keeps running until the app itself ends it after its exit
// announcement.

#include "session_quit.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

using namespace gp;

namespace {

// The main window as the host has it: a close asked for from outside is only reported.
class CountingWindow : public QWindow {
public:
    int closes = 0;

protected:
    void closeEvent(QCloseEvent* event) override {
        ++closes;
        event->ignore();
    }
};

struct Outcome {
    int requests = 0;
    int closes = 0;
    int loopResult = -1;
};

// Sends the session's quit event inside a running loop that ends itself with 7 after a while;
// a loop ended by the toolkit's own quit returns 0 instead.
Outcome endSession(bool shown, bool watched) {
    CountingWindow window;
    window.resize(200, 200);
    if (shown)
        window.show();
    else {
        window.create();
        window.show();
        window.hide();
    }
    std::unique_ptr<host::SessionQuit> quit;
    if (watched)
        quit = std::make_unique<host::SessionQuit>();
    Outcome outcome;
    if (quit)
        QObject::connect(quit.get(), &host::SessionQuit::quitRequested,
                         [&outcome] { ++outcome.requests; });
    QEventLoop loop;
    QTimer::singleShot(0, [] {
        QEvent event(QEvent::Quit);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
    });
    QTimer::singleShot(200, &loop, [&loop] { loop.exit(7); });
    outcome.loopResult = loop.exec();
    outcome.closes = window.closes;
    return outcome;
}

} // namespace

TEST(SessionQuit, TheSessionsQuitIsOneQuitRequestWithoutACloseWhetherShownOrHidden) {
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        const Outcome outcome = endSession(shown, true);
        EXPECT_EQ(outcome.requests, 1);
        EXPECT_EQ(outcome.closes, 0);
        EXPECT_EQ(outcome.loopResult, 7);
    }
}

TEST(SessionQuit, WithoutItTheToolkitClosesTheWindowOrEndsTheLoop) {
    // The toolkit's own handling, which the app must not get: either the window is asked to
    // close (the app would hide it to the tray) or the loop ends (without the announcement).
    const Outcome outcome = endSession(true, false);
    EXPECT_EQ(outcome.requests, 0);
    EXPECT_TRUE(outcome.closes == 1 || outcome.loopResult == 0)
        << outcome.closes << " " << outcome.loopResult;
}
