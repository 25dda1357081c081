// Colours as the file's ICC profile says: the row stage that converts a
// picture whose file embeds an RGB or gray profile to sRGB, with lcms2. All
// lcms2 use lives in ColourProfile.cpp.
#pragma once

#include "platform/pictures/RowSink.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace porumeka {

// Profiles larger than this are passed over as damaged: real ones (camera,
// display, even printer profiles) are a few hundred kilobytes at most.
constexpr std::size_t kMaxIccProfileBytes = std::size_t(16) << 20;

// How a profile's colours become sRGB: lcms2's transform from the profile
// to its built-in sRGB profile, relative colorimetric with black-point
// compensation. Relative colorimetric keeps every colour the sRGB gamut
// holds as it is (white mapped to white) and clips the others; black-point
// compensation keeps the shadows' detail where the profile's black is not
// sRGB's. Perceptual would also move the colours inside the gamut, and
// matrix profiles, which cameras and phones embed, have no perceptual table
// to do it with anyway.
class TColourConversion {
public:
    // The conversion of `profile`. Converts nothing (Converts() false) when
    // the profile is empty, too large, damaged, neither RGB nor gray, lcms2
    // can't make a transform of it, or it gives sRGB's colours already (each
    // colour of a 17-level grid, or each gray level, within one level of
    // itself): such pictures stay byte for byte as they are.
    explicit TColourConversion(const std::uint8_t* profile, std::size_t size);
    ~TColourConversion();
    TColourConversion(const TColourConversion&) = delete;
    TColourConversion& operator=(const TColourConversion&) = delete;

    bool Converts() const { return kind_ != TKind::None; }
    // `width` 24-bit pixels (blue, green, red), in place.
    void ConvertRow(std::uint8_t* bgr, int width) const;

private:
    enum class TKind { None, Rgb, Gray };
    TKind kind_ = TKind::None;
    // An RGB profile's lcms2 transform (cmsHTRANSFORM).
    void* transform_ = nullptr;
    // A gray profile's: each gray level's sRGB colour, blue, green, red. A
    // pixel's channels each go through it (a gray pixel so becomes its
    // level's colour exactly).
    std::uint8_t grayColour_[256][3] = {};
};

// Converts the rows of a picture whose layout carries an ICC profile to
// sRGB, as TColourConversion says, before handing them on; palette rows
// keep their indices and have the palette converted instead. Rows of a
// picture without a profile, or with one that converts nothing, pass
// unchanged. The layout handed on carries no profile.
class TColourSink final : public TRowSink {
public:
    explicit TColourSink(TRowSink& next) : next_(next) {}

    void Start(const TRowLayout& layout) override;
    std::uint8_t* RowBuffer(int y) override { return next_.RowBuffer(y); }
    void PutRows(int first, int count, std::uint8_t* const* rows) override;
    void Finish() override { next_.Finish(); }

private:
    TRowSink& next_;
    std::unique_ptr<TColourConversion> conversion_;
    bool convertRows_ = false;
    int width_ = 0;
};

} // namespace porumeka
