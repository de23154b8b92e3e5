#pragma once
// Hue, chroma and tone: a colour space whose tone is CIE L* (so two tones always give the same
// contrast) while hue and chroma come from the CAM16 colour appearance model, so a palette keeps
// its perceived hue from dark to light. The tonal palettes of the colour schemes are built in it.

#include <QRgb>

namespace gp {

struct Hct {
    double hue = 0;    // degrees, 0 <= hue < 360
    double chroma = 0; // CAM16 chroma, 0 for greys
    double tone = 0;   // CIE L*, 0 (black) to 100 (white)

    static Hct fromArgb(QRgb argb);
    // The opaque sRGB colour nearest to this one: same hue and tone, and the chroma reduced as
    // far as needed to stay inside sRGB.
    QRgb toArgb() const;
};

// One hue and chroma at every tone.
class TonalPalette {
public:
    TonalPalette(double hue, double chroma) : m_hue(hue), m_chroma(chroma) {}
    QRgb tone(double tone) const { return Hct{m_hue, m_chroma, tone}.toArgb(); }
    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }

private:
    double m_hue;
    double m_chroma;
};

// CIE L* of an sRGB colour, and the relative luminance Y (0..100) of an L*.
double lstarFromArgb(QRgb argb);
double yFromLstar(double lstar);

} // namespace gp
