/*
 * Makes ICC profiles as byte vectors with lcms2 and wraps them for use in JPEG files. The profile
 * functions build a handle and pass it to Saved, which serializes and closes it; the RGB ones go
 * through RgbProfile, which also frees their tone curve. BrokenProfiles damages a Display P3
 * profile and adds pseudo-random bytes, and ProfileSamples joins good and broken ones under names.
 */
#include "testing/SamplesProfile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <lcms2.h>

namespace porumeka::samples {

namespace {

// Takes over the handle and closes it. The first save, without a buffer, only asks for the size.
Bytes Saved(cmsHPROFILE profile)
{
    if (!profile)
        std::abort();
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(profile, nullptr, &size))
        std::abort();
    Bytes bytes(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
        std::abort();
    cmsCloseProfile(profile);
    return bytes;
}

// The sRGB curve (IEC 61966-2-1), which Display P3 shares.
cmsToneCurve* SrgbCurve()
{
    // Gamma, a, b, c, d of lcms2's type 4: (aX + b)^gamma from d upwards, cX below.
    const cmsFloat64Number params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, params);
}

// Takes over `curve`, which stands for all three channels and so is freed just once, after saving.
Bytes RgbProfile(const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve)
{
    cmsCIExyY d65;
    cmsWhitePointFromTemp(&d65, 6504);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    Bytes bytes = Saved(cmsCreateRGBProfile(&d65, &primaries, curves));
    cmsFreeToneCurve(curve);
    return bytes;
}

} // namespace

Bytes DisplayP3Profile()
{
    const cmsCIExyYTRIPLE p3 = {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
    return RgbProfile(p3, SrgbCurve());
}

Bytes AdobeRgbProfile()
{
    const cmsCIExyYTRIPLE adobe = {{0.640, 0.330, 1}, {0.210, 0.710, 1}, {0.150, 0.060, 1}};
    // 563 / 256 = 2.19921875.
    return RgbProfile(adobe, cmsBuildGamma(nullptr, 563.0 / 256.0));
}

Bytes Gray22Profile()
{
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    Bytes bytes = Saved(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    // Saved closes the profile but not the curve.
    cmsFreeToneCurve(curve);
    return bytes;
}

Bytes SrgbProfile()
{
    return Saved(cmsCreate_sRGBProfile());
}

Bytes LabProfile()
{
    return Saved(cmsCreateLab4Profile(nullptr));
}

std::vector<Sample> BrokenProfiles()
{
    const Bytes p3 = DisplayP3Profile();
    Bytes random(600);
    // A fixed formula, so the bytes are the same on each run.
    for (std::size_t i = 0; i < random.size(); ++i)
        random[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    // Header, tag count and 8 bytes of the first 12-byte entry, so its size field is missing.
    Bytes cut(p3.begin(), p3.begin() + 140);
    // Every tag's offset (the tag table follows the 128-byte header and its
    // count; each entry is signature, offset, size) past the end.
    Bytes pastEnd = p3;
    const std::size_t tags = std::size_t(p3[128]) << 24 | std::size_t(p3[129]) << 16 | std::size_t(p3[130]) << 8 | p3[131];
    // Sets the offset's top byte, which makes it at least 0x7F000000. The bound keeps writes
    // inside the profile.
    for (std::size_t i = 0; i < tags && 132 + 12 * i + 8 <= pastEnd.size(); ++i)
        pastEnd[132 + 12 * i + 4] = 0x7F;
    return {{"random", random}, {"cut-in-tags", cut}, {"tags-past-end", pastEnd},
            {"header-only", Bytes(p3.begin(), p3.begin() + 128)}};
}

std::vector<Sample> ProfileSamples()
{
    std::vector<Sample> s{{"display-p3", DisplayP3Profile()}, {"adobe-rgb", AdobeRgbProfile()},
                          {"gray-22", Gray22Profile()},       {"srgb", SrgbProfile()},
                          {"lab", LabProfile()}};
    for (Sample& b : BrokenProfiles())
        s.push_back({"broken-" + b.name, std::move(b.bytes)});
    return s;
}

// `pieces` must be 1 to 255, since it divides the size and is stored in one byte. Each piece with
// its 14-byte prefix also has to fit a JPEG segment.
std::vector<std::pair<int, Bytes>> JpegIccMarkers(const Bytes& profile, int pieces)
{
    std::vector<std::pair<int, Bytes>> markers;
    // Rounded up: 1000 bytes in 3 pieces give 334, 334 and 332. The clamping below lets late
    // pieces be short or empty.
    const std::size_t step = (profile.size() + std::size_t(pieces) - 1) / std::size_t(pieces);
    for (int i = 0; i < pieces; ++i) {
        const std::string id = "ICC_PROFILE";
        Bytes m(id.begin(), id.end());
        // The identifier's closing zero, the piece's number from 1, and the total.
        m.insert(m.end(), {0, std::uint8_t(i + 1), std::uint8_t(pieces)});
        const std::size_t from = std::min(profile.size(), std::size_t(i) * step);
        const std::size_t to = std::min(profile.size(), from + step);
        m.insert(m.end(), profile.begin() + std::ptrdiff_t(from), profile.begin() + std::ptrdiff_t(to));
        markers.push_back({0xE2, m});
    }
    return markers;
}

} // namespace porumeka::samples
