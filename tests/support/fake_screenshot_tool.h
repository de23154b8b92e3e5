#pragma once
// The screenshot tool without an X server: records its arguments and writes what the test asks
// at the last one, the path: a small PNG of one colour, nothing, or bytes that are no image.

#include "peer_link/capture/screenshot_tool.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QList>
#include <QSize>
#include <QStringList>

namespace gp::test {

class FakeScreenshotTool : public ScreenshotTool {
public:
    enum class Write { image, nothing, garbage };

    QList<QStringList> runs;
    Write write = Write::image;
    QSize size{4, 3};
    QColor color = Qt::red;
    bool exitsInTime = true;

    QCoro::Task<bool> run(QStringList arguments) override {
        runs << arguments;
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
        co_return exitsInTime;
    }
};

} // namespace gp::test
