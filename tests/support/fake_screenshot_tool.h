#pragma once
// The screenshot tool without an X server: records its arguments and writes what the test asks
// at the last one, the path: a small PNG of one colour, nothing, or bytes that are no image; it
// ends as the test asks.

#include "peer_link/capture/screenshot_tool.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QList>
#include <QSize>
#include <QStringList>

#include <functional>
#include <stdexcept>

namespace gp::test {

class FakeScreenshotTool : public ScreenshotTool {
public:
    enum class Write { image, nothing, garbage };

    QList<QStringList> runs;
    Write write = Write::image;
    QSize size{4, 3};
    QColor color = Qt::red;
    bool exitsInTime = true;
    // How the run ends when it exits in time, and what the tool says.
    int exitCode = 0;
    QByteArray output;
    bool throws = false;
    // Runs inside the tool's run, before the file is written (the tool still at work).
    std::function<void()> whileRunning;

    QCoro::Task<ScreenshotRun> run(QStringList arguments) override {
        runs << arguments;
        if (throws)
            throw std::runtime_error("the tool's run broke");
        if (whileRunning)
            whileRunning();
        const QString path = arguments.last();
        if (write == Write::image) {
            QImage image(size, QImage::Format_RGB32);
            image.fill(color);
            image.save(path, "PNG");
        } else if (write == Write::garbage) {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write("not an image");
        }
        ScreenshotRun result;
        result.output = output;
        if (exitsInTime)
            result.exitCode = exitCode;
        else
            result.end = ScreenshotRun::End::timedOut;
        co_return result;
    }
};

} // namespace gp::test
