#pragma once
// Runs the screenshot tool: directly, without a shell, killed when it takes too long, and never
// outliving the app.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <set>

class QProcess;

namespace gp {

// How one run of the tool ended, with what a log line needs to say why a capture failed.
struct ScreenshotRun {
    enum class End { exited, crashed, notStarted, timedOut, stopped };
    // The start of the tool's output that is kept.
    static constexpr qsizetype kOutputStart = 300;

    End end = End::exited;
    int exitCode = 0;  // when it exited
    QString error;     // why it did not start
    QByteArray output; // the start of what it wrote to its standard output and error

    // Exited by itself with status 0.
    bool succeeded() const { return end == End::exited && exitCode == 0; }
    // "0", "3", "crashed", "not started (...)", "killed after the time-out", "stopped".
    QString exitStatus() const;
};

class ScreenshotTool {
public:
    virtual ~ScreenshotTool() = default;
    // Runs the tool with `arguments` until it exits, and tells how that went.
    virtual QCoro::Task<ScreenshotRun> run(QStringList arguments) = 0;
    // Ends every run still going and refuses new ones, before the app quits. The tasks of the
    // ended runs never complete: the event loop that would resume them is gone.
    virtual void stopAll() {}
};

class ProcessScreenshotTool : public ScreenshotTool {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{30000};

    explicit ProcessScreenshotTool(QString program,
                                   std::chrono::milliseconds timeout = kDefaultTimeout)
        : m_program(std::move(program)), m_timeout(timeout) {}

    // The wait for an ended tool to remove its temporary and go, before it is killed.
    static constexpr int kStopWaitMillis = 300;

    QCoro::Task<ScreenshotRun> run(QStringList arguments) override;
    void stopAll() override;

    // The tool beside the host program: bin/screencapture in the build and installed trees
    // ("/usr/sbin/screencapture" is its place on macOS).
    static QString defaultProgram();

private:
    QString m_program;
    std::chrono::milliseconds m_timeout;
    std::set<QProcess*> m_running;
    bool m_stopped = false;
};

} // namespace gp
