#pragma once
// Reads pixels from the X display: the displays in the app's order, one window, the cursor.

#include <QRect>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct xcb_connection_t;

// Pixels read from the screen: one 32-bit word per pixel, 0x..RRGGBB in native order, whose top
// byte (padding on the wire) is undefined. `owner` frees the memory they lie in.
struct ScreenPixels {
    uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t bytesPerLine = 0;
    std::shared_ptr<void> owner;

    uint32_t* line(int y) const { return reinterpret_cast<uint32_t*>(bits + y * bytesPerLine); }
};

class X11Grabber {
public:
    // Connects to $DISPLAY; check isConnected().
    X11Grabber();
    ~X11Grabber();
    X11Grabber(const X11Grabber&) = delete;
    X11Grabber& operator=(const X11Grabber&) = delete;

    bool isConnected() const;

    struct Display {
        uint32_t root;
        QRect rect; // in root coordinates
    };
    // The default screen's monitors first (its primary one leading), then the other screens';
    // a monitor outside its screen has an empty rect.
    std::vector<Display> displays() const;
    // The whole default screen.
    Display defaultScreen() const;
    // The part of a viewable window that lies on its screen; nothing for a bad id.
    std::optional<Display> window(uint32_t id) const;

    // The pixels of `area`, with the cursor drawn in when asked; read through shared memory
    // when the server offers it.
    std::optional<ScreenPixels> grab(const Display& area, bool withCursor, QString& error) const;

    // A read through shared memory in bands of rows, all asked for at once, so that the first
    // rows can be used while the server still writes the later ones.
    struct BandedRead {
        ScreenPixels pixels;
        std::vector<int> bandEnds;       // the rows read once each band has come
        std::vector<unsigned> sequences; // the bands' requests
        uint32_t segment = 0;
        int received = 0; // bands that came
    };
    // Nothing when the server cannot share memory with this process.
    std::optional<BandedRead> startBandedRead(const Display& area, int bands) const;
    // Waits for the next band; false when the server gave none (the later bands are dropped).
    bool receiveBand(BandedRead& read) const;

private:
    // Nothing when the server cannot share memory with this process; the caller copies then.
    std::optional<ScreenPixels> grabShared(const Display& area) const;
    std::optional<ScreenPixels> grabCopied(const Display& area, QString& error) const;
    void drawCursor(const ScreenPixels& image, const Display& area) const;

    xcb_connection_t* m_connection = nullptr;
    int m_defaultScreen = 0;
};
