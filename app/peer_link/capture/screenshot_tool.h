#pragma once
// Runs the screenshot tool: directly, without a shell, and killed when it takes too long.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>

namespace gp {

class ScreenshotTool {
public:
    virtual ~ScreenshotTool() = default;
    // Runs the tool with `arguments` until it exits; false when it could not be started or
    // had to be killed. Its output is collected and not looked at.
    virtual QCoro::Task<bool> run(QStringList arguments) = 0;
};

class ProcessScreenshotTool : public ScreenshotTool {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{30000};

    explicit ProcessScreenshotTool(QString program,
                                   std::chrono::milliseconds timeout = kDefaultTimeout)
        : m_program(std::move(program)), m_timeout(timeout) {}

    QCoro::Task<bool> run(QStringList arguments) override;

    // The tool beside the host program: bin/screencapture in the build and installed trees
    // ("/usr/sbin/screencapture" is its place on macOS).
    static QString defaultProgram();

private:
    QString m_program;
    std::chrono::milliseconds m_timeout;
};

} // namespace gp
