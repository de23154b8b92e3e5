// screencapture: writes one PNG of the X display, of one display or of one window.
//   screencapture [-C] [-D<display>] [-l<window>] [-o] [-x] path
// -C draws the cursor; -D picks a display (1-based, primary first); -l one window by its X id;
// -o and -x are accepted and change nothing. The file appears complete or not at all, and only
// a regular file (or nothing) at the path is replaced.

#include "capture_options.h"
#include "output_file.h"
#include "png_encoder.h"
#include "x11_grabber.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace {

// Bands a screen is read in for each encoding thread: enough that the threads have rows to
// encode while the server still writes the later ones.
constexpr int kBandsPerThread = 4;
constexpr int kMinBandRows = 32;

int fail(const QString& message, int code = 1) {
    std::fprintf(stderr, "screencapture: %s\n", qPrintable(message));
    return code;
}

PixelRows rowsOf(const ScreenPixels& image) {
    return {image.bits, image.width, image.height, image.bytesPerLine};
}

// The PNG of `area` read through shared memory in bands, each strip encoded as soon as its band
// has come. Nothing when the server cannot share memory or gave no band: the caller reads the
// screen whole then (and reports why it could not).
std::optional<QByteArray> encodeWhileReading(const X11Grabber& grabber,
                                             const X11Grabber::Display& area) {
    const int height = area.rect.height();
    const int strips =
        std::max(1, std::min(defaultStripCount(height) * kBandsPerThread, height / kMinBandRows));
    auto read = grabber.startBandedRead(area, strips);
    if (!read)
        return std::nullopt;
    RowGate gate;
    QByteArray png;
    std::thread encoder([&] { png = encodePng(rowsOf(read->pixels), strips, &gate); });
    bool complete = true;
    for (const int end : read->bandEnds) {
        if (!grabber.receiveBand(*read)) {
            complete = false;
            break;
        }
        gate.open(end);
    }
    if (!complete)
        gate.fail();
    encoder.join();
    if (!complete)
        return std::nullopt;
    return png;
}

} // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QString error;
    const auto options = parseCaptureOptions(arguments, error);
    if (!options)
        return fail(
            error + QStringLiteral("\nusage: screencapture [-C] [-D<display>] [-l<window>] [-o] "
                                   "[-x] path"),
            2);
    removeTemporaryOnSignals();
    // Refused before any work: nothing but a regular file at the path is ever replaced.
    if (!checkOutputPath(options->path, error))
        return fail(error);

    const X11Grabber grabber;
    if (!grabber.isConnected())
        return fail(QStringLiteral("cannot open the X display"));

    X11Grabber::Display area = grabber.defaultScreen();
    if (options->window) {
        const auto window = grabber.window(*options->window);
        if (!window)
            return fail(QStringLiteral("no window %1 on screen").arg(*options->window));
        area = *window;
    } else if (options->display) {
        const auto displays = grabber.displays();
        if (*options->display > int(displays.size()))
            return fail(QStringLiteral("no display %1").arg(*options->display));
        area = displays[size_t(*options->display - 1)];
        if (area.rect.isEmpty())
            return fail(
                QStringLiteral("display %1 lies outside the screen").arg(*options->display));
    }

    // The cursor spans rows of several bands: drawn into the whole image before it is encoded.
    std::optional<QByteArray> png;
    if (!options->cursor)
        png = encodeWhileReading(grabber, area);
    if (!png) {
        const auto image = grabber.grab(area, options->cursor, error);
        if (!image)
            return fail(error);
        png = encodePng(rowsOf(*image), defaultStripCount(image->height));
    }
    if (png->isEmpty())
        return fail(
            QStringLiteral("cannot encode the image for %1: out of memory").arg(options->path));
    if (!writeOutputFile(options->path, *png, error))
        return fail(error);
    return 0;
}
