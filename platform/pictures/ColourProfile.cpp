// lcms2 lives in this file only. lcms2 reports failures by null handles,
// which leave the conversion converting nothing: a profile that can't be
// used is passed over, never a reason to refuse the picture. Its error log
// has no handler, so it prints nothing.
#include "platform/pictures/ColourProfile.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <lcms2.h>

namespace porumeka {

namespace {

// Owns an lcms2 profile for the length of a scope.
struct TProfile {
    cmsHPROFILE Handle;
    explicit TProfile(cmsHPROFILE handle) : Handle(handle) {}
    ~TProfile()
    {
        if (Handle)
            cmsCloseProfile(Handle);
    }
    TProfile(const TProfile&) = delete;
    TProfile& operator=(const TProfile&) = delete;
};

constexpr cmsUInt32Number kIntent = INTENT_RELATIVE_COLORIMETRIC;
constexpr cmsUInt32Number kFlags = cmsFLAGS_BLACKPOINTCOMPENSATION;

// Whether `out` is within one level of `in`, byte by byte.
bool WithinOneLevel(const std::vector<std::uint8_t>& in, const std::vector<std::uint8_t>& out)
{
    for (std::size_t i = 0; i < in.size(); ++i)
        if (std::abs(int(in[i]) - int(out[i])) > 1)
            return false;
    return true;
}

} // namespace

TColourConversion::TColourConversion(const std::uint8_t* profile, std::size_t size)
{
    if (!profile || size == 0 || size > kMaxIccProfileBytes)
        return;
    // The header's colour space, read from the bytes as lcms2 reads it: any
    // four bytes may stand there, most of them no value of lcms2's enum.
    constexpr std::size_t kSpaceAt = 16;
    if (size < kSpaceAt + 4)
        return;
    const std::uint32_t space = std::uint32_t(profile[kSpaceAt]) << 24 | std::uint32_t(profile[kSpaceAt + 1]) << 16 |
                                std::uint32_t(profile[kSpaceAt + 2]) << 8 | profile[kSpaceAt + 3];
    if (space != std::uint32_t(cmsSigRgbData) && space != std::uint32_t(cmsSigGrayData))
        return;
    const TProfile in(cmsOpenProfileFromMem(profile, static_cast<cmsUInt32Number>(size)));
    if (!in.Handle)
        return;
    const TProfile srgb(cmsCreate_sRGBProfile());
    if (!srgb.Handle)
        return;

    if (space == std::uint32_t(cmsSigGrayData)) {
        cmsHTRANSFORM gray =
            cmsCreateTransform(in.Handle, TYPE_GRAY_8, srgb.Handle, TYPE_BGR_8, kIntent, kFlags);
        if (!gray)
            return;
        std::vector<std::uint8_t> levels(256), colours(3 * 256);
        for (std::size_t i = 0; i < 256; ++i)
            levels[i] = static_cast<std::uint8_t>(i);
        cmsDoTransform(gray, levels.data(), colours.data(), 256);
        cmsDeleteTransform(gray);
        std::vector<std::uint8_t> asGray(3 * 256);
        for (std::size_t i = 0; i < 3 * 256; ++i)
            asGray[i] = static_cast<std::uint8_t>(i / 3);
        if (WithinOneLevel(asGray, colours))
            return;
        for (std::size_t i = 0; i < 256; ++i)
            for (std::size_t c = 0; c < 3; ++c)
                grayColour_[i][c] = colours[3 * i + c];
        kind_ = TKind::Gray;
        return;
    }

    cmsHTRANSFORM rgb = cmsCreateTransform(in.Handle, TYPE_BGR_8, srgb.Handle, TYPE_BGR_8, kIntent, kFlags);
    if (!rgb)
        return;
    // A grid of colours over the whole cube, to tell an sRGB profile (of
    // whichever make or version) from one whose colours differ.
    constexpr int kSteps = 17;
    std::vector<std::uint8_t> grid, converted(3 * kSteps * kSteps * kSteps);
    grid.reserve(converted.size());
    for (int b = 0; b < kSteps; ++b)
        for (int g = 0; g < kSteps; ++g)
            for (int r = 0; r < kSteps; ++r) {
                grid.push_back(static_cast<std::uint8_t>(std::min(255, b * 16)));
                grid.push_back(static_cast<std::uint8_t>(std::min(255, g * 16)));
                grid.push_back(static_cast<std::uint8_t>(std::min(255, r * 16)));
            }
    cmsDoTransform(rgb, grid.data(), converted.data(), kSteps * kSteps * kSteps);
    if (WithinOneLevel(grid, converted)) {
        cmsDeleteTransform(rgb);
        return;
    }
    transform_ = rgb;
    kind_ = TKind::Rgb;
}

TColourConversion::~TColourConversion()
{
    if (transform_)
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

void TColourConversion::ConvertRow(std::uint8_t* bgr, int width) const
{
    if (width <= 0)
        return;
    if (kind_ == TKind::Rgb) {
        // lcms2 reads each pixel before it writes it, so a row converts in place.
        cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), bgr, bgr, static_cast<cmsUInt32Number>(width));
    } else if (kind_ == TKind::Gray) {
        for (int x = 0; x < width; ++x, bgr += 3) {
            bgr[0] = grayColour_[bgr[0]][0];
            bgr[1] = grayColour_[bgr[1]][1];
            bgr[2] = grayColour_[bgr[2]][2];
        }
    }
}

// ---- TColourSink -----------------------------------------------------------

void TColourSink::Start(const TRowLayout& layout)
{
    conversion_.reset();
    convertRows_ = false;
    width_ = layout.HandedOver().Width();
    TRowLayout converted = layout;
    converted.IccProfile.clear();
    if (!layout.IccProfile.empty()) {
        conversion_ = std::make_unique<TColourConversion>(layout.IccProfile.data(), layout.IccProfile.size());
        if (!conversion_->Converts())
            conversion_.reset();
    }
    if (conversion_ && layout.Format == TPixelFormat::pf8bit) {
        // All 256 entries, black past the given ones, as each index may be used.
        std::uint8_t colours[3 * 256] = {};
        const std::size_t given = std::min<std::size_t>(layout.Palette.size(), 256);
        for (std::size_t i = 0; i < given; ++i) {
            colours[3 * i] = layout.Palette[i].rgbBlue;
            colours[3 * i + 1] = layout.Palette[i].rgbGreen;
            colours[3 * i + 2] = layout.Palette[i].rgbRed;
        }
        conversion_->ConvertRow(colours, 256);
        converted.Palette.resize(256);
        for (std::size_t i = 0; i < 256; ++i)
            converted.Palette[i] = {colours[3 * i], colours[3 * i + 1], colours[3 * i + 2], 0};
    } else if (conversion_) {
        convertRows_ = true;
    }
    next_.Start(converted);
}

void TColourSink::PutRows(int first, int count, std::uint8_t* const* rows)
{
    if (convertRows_)
        for (int i = 0; i < count; ++i)
            conversion_->ConvertRow(rows[i], width_);
    next_.PutRows(first, count, rows);
}

} // namespace porumeka
