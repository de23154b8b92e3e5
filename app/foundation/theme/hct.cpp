/*
 * Converts sRGB colours to hue, chroma and tone and back, with hue and chroma taken from the CAM16
 * colour model and tone from L*. The way in is a straight run of formulas through linear RGB and
 * XYZ. The way back has to search, because tone fixes the luminance but not CAM16's own lightness
 * J: linearRgbAt bisects J, and toArgb bisects the chroma around it when the wanted colour does
 * not fit sRGB. Both ways share one set of viewing conditions, computed at first use.
 */
#include "foundation/theme/hct.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace gp {

namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

Vec3 mul(const Mat3& m, const Vec3& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
            m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// Linear sRGB (0..100) to CIE XYZ (D65, Y 0..100) and back.
constexpr Mat3 kSrgbToXyz{{{0.41233895, 0.35762064, 0.18051042},
                           {0.2126, 0.7152, 0.0722},
                           {0.01932141, 0.11916382, 0.95034478}}};
// Inverse of the matrix above, as kCam16ToXyz is of kXyzToCam16. Change a pair together, or
// colours would shift on a round trip.
constexpr Mat3 kXyzToSrgb{{{3.2413774792388685, -1.5376652402851851, -0.49885366846268053},
                           {-0.9691452513005321, 1.8758853451067872, 0.04156585616912061},
                           {0.05562093689691305, -0.20395524564742123, 1.0571799111220335}}};
// XYZ to the CAM16 cone responses and back.
constexpr Mat3 kXyzToCam16{{{0.401288, 0.650173, -0.051461},
                            {-0.250268, 1.204414, 0.045854},
                            {-0.002079, 0.048952, 0.953127}}};
constexpr Mat3 kCam16ToXyz{{{1.8620678, -1.0112547, 0.14918678},
                            {0.38752654, 0.62144744, -0.00897398},
                            {-0.01584150, -0.03412294, 1.0491644}}};
// The XYZ of full sRGB white: the first row of kSrgbToXyz sums to 0.95047, which times 100 gives
// 95.047.
constexpr Vec3 kWhitePoint{95.047, 100.0, 108.883};

// Takes a channel of 0..255 to 0..100. Dark values use the straight part of the sRGB curve: 10 is
// 0.0392, below the threshold, and gives about 0.30.
double linearized(int channel) {
    const double v = channel / 255.0;
    return 100.0 * (v <= 0.040449936 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
}

// Slightly negative input, which linearRgbAt tolerates, takes the straight branch, so pow never
// sees a negative base; -0.01 comes to about -0.33 and rounds to 0. The clamp catches whatever is
// left at either end.
int delinearized(double linear) {
    const double v = linear / 100.0;
    const double d = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    return std::clamp(static_cast<int>(std::lround(d * 255.0)), 0, 255);
}

double labF(double t) {
    constexpr double e = 216.0 / 24389.0, kappa = 24389.0 / 27.0;
    return t > e ? std::cbrt(t) : (kappa * t + 16) / 116;
}

// Undoes labF. The two branches meet at L* 8, where (8 + 16) / 116 is 6/29 and its cube is exactly
// 216/24389.
double labInvF(double ft) {
    constexpr double e = 216.0 / 24389.0, kappa = 24389.0 / 27.0;
    const double ft3 = ft * ft * ft;
    return ft3 > e ? ft3 : (116 * ft - 16) / kappa;
}

// fmod keeps the sign, hence the second step: -30 stays -30 and becomes 330, while 390 becomes 30.
double sanitizeDegrees(double degrees) {
    degrees = std::fmod(degrees, 360.0);
    return degrees < 0 ? degrees + 360.0 : degrees;
}

// The standard viewing conditions: D65 white, a mid-grey background (L* 50), average surround,
// an adapting luminance of 200/pi * Y(50) / 100.
struct ViewingConditions {
    double n, aw, nbb, ncb, c, nc, fl, flRoot, z;
    Vec3 rgbD;

    // The order of the steps matters: the white's response needs fl and rgbD, aw needs that
    // response and nbb, and nbb needs n.
    ViewingConditions() {
        const double adaptingLuminance = 200.0 / std::numbers::pi * yFromLstar(50.0) / 100.0;
        const Vec3 rgbW = mul(kXyzToCam16, kWhitePoint);
        // With 2.0 for the surround, f and nc come to 1.0 and c to 0.69.
        constexpr double surround = 2.0;
        const double f = 0.8 + surround / 10.0;
        c = 0.59 + (0.69 - 0.59) * (surround - 1.0);
        nc = f;
        const double d = std::clamp(
            f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0)), 0.0, 1.0);
        // d is the degree of adaptation to the white: at 1 the factor scales white's response to
        // exactly 100, at 0 it is 1 and changes nothing.
        for (int i = 0; i < 3; ++i)
            rgbD[i] = d * (100.0 / rgbW[i]) + 1.0 - d;
        const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
        const double k4 = k * k * k * k;
        const double k4F = 1.0 - k4;
        fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
        n = yFromLstar(50.0) / kWhitePoint[1];
        z = 1.48 + std::sqrt(n);
        nbb = 0.725 / std::pow(n, 0.2);
        ncb = nbb;
        Vec3 rgbA;
        for (int i = 0; i < 3; ++i) {
            // Compresses the response towards a ceiling of 400 that it never reaches; xyzFromCam16
            // relies on that limit.
            const double af = std::pow(fl * rgbD[i] * rgbW[i] / 100.0, 0.42);
            rgbA[i] = 400.0 * af / (af + 27.13);
        }
        aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * nbb;
        flRoot = std::pow(fl, 0.25);
    }
};

// A local static, so the conditions are built once at the first call, even if that comes during
// another file's static initialisation.
const ViewingConditions& viewing() {
    static const ViewingConditions conditions;
    return conditions;
}

struct Cam16 {
    double hue, chroma, j;
};

Cam16 cam16FromXyz(const Vec3& xyz) {
    const auto& vc = viewing();
    const Vec3 rgb = mul(kXyzToCam16, xyz);
    Vec3 rgbA;
    for (int i = 0; i < 3; ++i) {
        const double rD = vc.rgbD[i] * rgb[i];
        const double af = std::pow(vc.fl * std::abs(rD) / 100.0, 0.42);
        // The power is taken of the magnitude and the sign put back, since a negative response
        // raised to 0.42 would be NaN.
        rgbA[i] = std::copysign(400.0 * af / (af + 27.13), rD);
    }
    const double a = (11.0 * rgbA[0] - 12.0 * rgbA[1] + rgbA[2]) / 11.0;
    const double b = (rgbA[0] + rgbA[1] - 2.0 * rgbA[2]) / 9.0;
    const double u = (20.0 * rgbA[0] + 20.0 * rgbA[1] + 21.0 * rgbA[2]) / 20.0;
    const double p2 = (40.0 * rgbA[0] + 20.0 * rgbA[1] + rgbA[2]) / 20.0;
    const double hue = sanitizeDegrees(std::atan2(b, a) * 180.0 / std::numbers::pi);
    const double ac = p2 * vc.nbb;
    // p2 weighs the channels as aw does, so for white the ratio is 1 and J is 100.
    const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
    // Adds a whole turn, which leaves the cosine unchanged, so the inverse can use the hue as it
    // is.
    const double huePrime = hue < 20.14 ? hue + 360.0 : hue;
    const double eHue = 0.25 * (std::cos(huePrime * std::numbers::pi / 180.0 + 2.0) + 3.8);
    const double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
    const double t = p1 * std::hypot(a, b) / (u + 0.305);
    const double alpha = std::pow(t, 0.9) * std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    return {hue, alpha * std::sqrt(j / 100.0), j};
}

// XYZ of the colour with the given CAM16 lightness J, chroma and hue; false when the model has
// no such colour (a cone response beyond its range).
bool xyzFromCam16(double j, double chroma, double hue, Vec3& xyz) {
    const auto& vc = viewing();
    // A J of 0 would divide by zero; black and greys have no colourfulness, so alpha is 0 for
    // them.
    const double alpha = (chroma == 0.0 || j == 0.0) ? 0.0 : chroma / std::sqrt(j / 100.0);
    const double t = std::pow(alpha / std::pow(1.64 - std::pow(0.29, vc.n), 0.73), 1.0 / 0.9);
    const double hRad = hue * std::numbers::pi / 180.0;
    const double eHue = 0.25 * (std::cos(hRad + 2.0) + 3.8);
    const double ac = vc.aw * std::pow(j / 100.0, 1.0 / vc.c / vc.z);
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double p2 = ac / vc.nbb;
    const double hSin = std::sin(hRad), hCos = std::cos(hRad);
    // Solves the forward chroma formula for the length of the (a, b) vector, whose direction the
    // hue already gives.
    const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
    const double a = gamma * hCos, b = gamma * hSin;
    const Vec3 rgbA{(460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0,
                    (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0,
                    (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0};
    Vec3 rgbF;
    for (int i = 0; i < 3; ++i) {
        const double magnitude = std::abs(rgbA[i]);
        // The compression stays below 400, so no real response maps here, and the division below
        // would be by zero or turn negative.
        if (magnitude >= 400.0)
            return false;
        const double base = std::max(0.0, 27.13 * magnitude / (400.0 - magnitude));
        const double rgbC = std::copysign(100.0 / vc.fl * std::pow(base, 1.0 / 0.42), rgbA[i]);
        rgbF[i] = rgbC / vc.rgbD[i];
    }
    xyz = mul(kCam16ToXyz, rgbF);
    return std::isfinite(xyz[0]) && std::isfinite(xyz[1]) && std::isfinite(xyz[2]);
}

// Linear sRGB (0..100) of the colour with this hue and chroma whose luminance is y; false when
// it lies outside sRGB.
bool linearRgbAt(double hue, double chroma, double y, Vec3& linear) {
    // Luminance grows with J at a fixed hue and chroma: bisect J until Y matches.
    Vec3 xyz;
    double low = 0.0, high = 100.0;
    // Widens the bracket while J = high is still too dark, and stops at the latest after six
    // steps, at about 1139. The call comes first in the condition because it fills xyz.
    while (xyzFromCam16(high, chroma, hue, xyz) && xyz[1] < y && high < 1000.0)
        high *= 1.5;
    bool found = false;
    for (int i = 0; i < 60; ++i) {
        const double mid = (low + high) / 2.0;
        if (!xyzFromCam16(mid, chroma, hue, xyz)) {
            // No colour at this J counts as too bright, so the search goes on below it.
            high = mid;
            continue;
        }
        found = true;
        if (xyz[1] < y)
            low = mid;
        else
            high = mid;
        if (std::abs(xyz[1] - y) < 1e-7)
            break;
    }
    // The search may end without meeting y, for example when it lies outside the bracket; a last
    // luminance more than 0.01 off is then rejected.
    if (!found || std::abs(xyz[1] - y) > 0.01)
        return false;
    linear = mul(kXyzToSrgb, xyz);
    // Allows for rounding on the edge of the gamut, where a pure colour can come out just outside
    // 0..100.
    constexpr double tolerance = 0.01;
    return std::all_of(linear.begin(), linear.end(),
                       [](double v) { return v >= -tolerance && v <= 100.0 + tolerance; });
}

QRgb argbFromLinear(const Vec3& linear) {
    return qRgb(delinearized(linear[0]), delinearized(linear[1]), delinearized(linear[2]));
}

} // namespace

// Tone 50 gives about 18.4, the mid-grey luminance used by the viewing conditions.
double yFromLstar(double lstar) {
    return 100.0 * labInvF((lstar + 16.0) / 116.0);
}

double lstarFromArgb(QRgb argb) {
    // Index 1 picks Y, the only part of XYZ that L* depends on.
    const double y = mul(
        kSrgbToXyz, {linearized(qRed(argb)), linearized(qGreen(argb)), linearized(qBlue(argb))})[1];
    return 116.0 * labF(y / 100.0) - 16.0;
}

Hct Hct::fromArgb(QRgb argb) {
    const Vec3 xyz = mul(
        kSrgbToXyz, {linearized(qRed(argb)), linearized(qGreen(argb)), linearized(qBlue(argb))});
    const Cam16 cam = cam16FromXyz(xyz);
    // The tone comes from L* and cam.j is dropped, so colours of equal luminance have equal tone
    // whatever their hue.
    return {cam.hue, cam.chroma, lstarFromArgb(argb)};
}

QRgb Hct::toArgb() const {
    // The ends are pure black and white for any hue and chroma, and the search never has to deal
    // with a luminance of 0.
    if (tone <= 0.0)
        return qRgb(0, 0, 0);
    if (tone >= 100.0)
        return qRgb(255, 255, 255);
    const double y = yFromLstar(tone);
    const double grey = y; // linear sRGB of a grey equals its luminance
    // Without chroma the hue has no effect, so a grey needs no search.
    if (chroma < 1e-4)
        return argbFromLinear({grey, grey, grey});
    const double h = sanitizeDegrees(hue);
    Vec3 linear;
    if (linearRgbAt(h, chroma, y, linear))
        return argbFromLinear(linear);
    // Out of gamut: the largest chroma that fits, found by bisection (the colours of one hue
    // and tone inside sRGB reach from grey out to a single boundary).
    double low = 0.0, high = chroma;
    // Starting from grey guarantees a displayable colour of the right tone even if no tried chroma
    // fits.
    Vec3 best{grey, grey, grey};
    // Stops once the chroma is known to 0.01; from 84 that takes 14 halvings.
    for (int i = 0; i < 30 && high - low > 0.01; ++i) {
        const double mid = (low + high) / 2.0;
        if (linearRgbAt(h, mid, y, linear)) {
            low = mid;
            // Copied because a later try that falls outside sRGB still overwrites linear before it
            // returns false.
            best = linear;
        } else {
            high = mid;
        }
    }
    return argbFromLinear(best);
}

} // namespace gp
