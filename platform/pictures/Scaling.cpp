#include "platform/pictures/Scaling.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace porumeka {

namespace {

// Light is encoded through a table over 65536 steps from 0 to 1. Near
// black, where one level is the least light, a level spans some twenty
// steps, so a step never moves the result by more than a twentieth of a
// level.
constexpr int kLightSteps = 65535;

struct TTransfer {
    float Linear[256];
    std::uint8_t Level[kLightSteps + 1];
};

double Decode(double level)
{
    return level <= 0.04045 ? level / 12.92 : std::pow((level + 0.055) / 1.055, 2.4);
}

TTransfer MakeTransfer()
{
    TTransfer t{};
    for (int k = 0; k < 256; ++k)
        t.Linear[k] = static_cast<float>(Decode(k / 255.0));
    // Light at or above Decode((k + 0.5) / 255) is level k + 1 or more,
    // since the encoding rises with the light: each step takes the level
    // of the last threshold it has passed, which is the rounded encoding.
    int level = 0;
    double next = Decode(0.5 / 255.0);
    for (int i = 0; i <= kLightSteps; ++i) {
        const double light = double(i) / kLightSteps;
        while (level < 255 && light >= next) {
            ++level;
            next = Decode((level + 0.5) / 255.0);
        }
        t.Level[i] = static_cast<std::uint8_t>(level);
    }
    return t;
}

const TTransfer& Transfer()
{
    static const TTransfer transfer = MakeTransfer();
    return transfer;
}

// Light outside 0 to 1 (and NaN) is clamped, without a branch: the sums
// of a scaled row come out in any order of dark and light.
inline std::uint8_t Encode(const std::uint8_t* levels, float light)
{
    const float above = light > 0.0f ? light : 0.0f;
    const float within = above < 1.0f ? above : 1.0f;
    return levels[static_cast<int>(within * float(kLightSteps) + 0.5f)];
}

// sums += share x row, four samples a step written out, which the
// compiler makes one vector operation of at the usual optimisation.
void AddScaled(float* __restrict sums, const float* __restrict row, float share, std::size_t samples)
{
    std::size_t i = 0;
    for (; i + 4 <= samples; i += 4) {
        sums[i] += share * row[i];
        sums[i + 1] += share * row[i + 1];
        sums[i + 2] += share * row[i + 2];
        sums[i + 3] += share * row[i + 3];
    }
    for (; i < samples; ++i)
        sums[i] += share * row[i];
}

} // namespace

float LinearOfLevel(std::uint8_t level)
{
    return Transfer().Linear[level];
}

std::uint8_t LevelOfLinear(float linear)
{
    return Encode(Transfer().Level, linear);
}

TScaleSink::TScaleSink(TRowSink& next, int width, int height) : next_(next), wantWidth_(width), wantHeight_(height)
{
}

void TScaleSink::Start(const TRowLayout& layout)
{
    if (layout.Format != TPixelFormat::pf24bit)
        throw std::logic_error("TScaleSink takes 24-bit rows");
    const TRect part = layout.HandedOver();
    top_ = part.Top;
    fromWidth_ = std::max(part.Width(), 0);
    fromHeight_ = std::max(part.Height(), 0);
    toWidth_ = std::clamp<std::int64_t>(wantWidth_, 0, fromWidth_);
    toHeight_ = std::clamp<std::int64_t>(wantHeight_, 0, fromHeight_);
    if (toWidth_ == 0 || toHeight_ == 0)
        toWidth_ = toHeight_ = 0;
    passThrough_ = toWidth_ == fromWidth_ && toHeight_ == fromHeight_;
    band_.clear();
    bandRows_ = 1;
    bandStride_ = std::size_t(fromWidth_) * 3;

    TRowLayout scaled;
    scaled.Width = static_cast<int>(toWidth_);
    scaled.Height = static_cast<int>(toHeight_);
    scaled.Format = TPixelFormat::pf24bit;
    scaled.MaxRows = passThrough_ ? layout.MaxRows : 1;
    if (passThrough_ || toWidth_ == 0) {
        // Nothing to scale: no row of an empty picture comes, and those of
        // a picture scaled to nothing are let go.
        next_.Start(scaled);
        return;
    }

    // Picture column c covers [c tw, (c + 1) tw) and scaled column x covers
    // [x sw, (x + 1) sw), both in units of 1 / (sw tw) of the picture's
    // width: integers, so the shares are exact. Each share is divided by
    // sw, the scaled column's width in those units. A scaled column meets
    // at most ceil(sw / tw) + 1 picture columns; the taps of the last ones
    // are moved left so that they stay inside the picture, weighing 0 where
    // they reach before the scaled column.
    const std::int64_t sw = fromWidth_, tw = toWidth_;
    const std::size_t columns = std::size_t(tw);
    taps_ = static_cast<int>(std::min<std::int64_t>((sw + tw - 1) / tw + 1, sw));
    const std::size_t taps = std::size_t(taps_);
    first_.assign(columns, 0);
    weights_.assign(columns * taps, 0.0f);
    for (std::int64_t x = 0; x < tw; ++x) {
        const std::int64_t begin = x * sw, end = (x + 1) * sw;
        const std::int64_t first = std::min(begin / tw, sw - std::int64_t(taps));
        first_[std::size_t(x)] = static_cast<int>(first);
        for (std::int64_t k = 0; k < std::int64_t(taps); ++k) {
            const std::int64_t c = first + k;
            const std::int64_t share = std::min((c + 1) * tw, end) - std::max(c * tw, begin);
            if (share > 0)
                weights_[std::size_t(x) * taps + std::size_t(k)] = static_cast<float>(double(share) / double(sw));
        }
    }

    bandRows_ = static_cast<int>(std::clamp<std::int64_t>(layout.MaxRows, 1, std::max<std::int64_t>(fromHeight_, 1)));
    band_.assign(bandStride_ * std::size_t(bandRows_), 0);
    across_.assign(columns * 3, 0.0f);
    sums_[0].assign(columns * 3, 0.0f);
    sums_[1].assign(columns * 3, 0.0f);
    out_.assign(1, nullptr);
    Transfer(); // made before the first row rather than in the middle of one
    next_.Start(scaled);
}

std::uint8_t* TScaleSink::RowBuffer(int y)
{
    if (passThrough_)
        return next_.RowBuffer(y - top_);
    if (band_.empty())
        band_.assign(bandStride_, 0); // rows let go all share one buffer
    const std::int64_t row = std::max<std::int64_t>(std::int64_t(y) - top_, 0);
    return band_.data() + std::size_t(row % bandRows_) * bandStride_;
}

void TScaleSink::PutRows(int first, int count, std::uint8_t* const* rows)
{
    if (passThrough_) {
        next_.PutRows(first - top_, count, rows);
        return;
    }
    if (toWidth_ == 0)
        return;
    for (int i = 0; i < count; ++i) {
        const std::int64_t y = std::int64_t(first) + i - top_;
        if (y >= 0 && y < fromHeight_)
            AddRow(static_cast<int>(y), rows[i]);
    }
}

void TScaleSink::AddRow(int y, const std::uint8_t* row)
{
    const float* light = Transfer().Linear;
    float* across = across_.data();
    const std::size_t columns = std::size_t(toWidth_);
    const std::size_t taps = std::size_t(taps_);
    const float* weight = weights_.data();
    for (std::size_t x = 0; x < columns; ++x, weight += taps) {
        const std::uint8_t* p = row + 3 * std::size_t(first_[x]);
        float b = 0, g = 0, r = 0;
        for (std::size_t k = 0; k < taps; ++k, p += 3) {
            b += weight[k] * light[p[0]];
            g += weight[k] * light[p[1]];
            r += weight[k] * light[p[2]];
        }
        across[3 * x] = b;
        across[3 * x + 1] = g;
        across[3 * x + 2] = r;
    }

    // Picture row y covers [y th, (y + 1) th) and scaled row Y covers
    // [Y sh, (Y + 1) sh): a picture row, at most sh long, lies under one
    // scaled row or straddles the end of one and the start of the next.
    const std::int64_t sh = fromHeight_, th = toHeight_;
    const std::int64_t begin = std::int64_t(y) * th, end = begin + th;
    const std::int64_t scaledRow = begin / sh;
    const std::int64_t rowEnd = (scaledRow + 1) * sh;
    const std::size_t samples = columns * 3;
    float* sums = sums_[scaledRow & 1].data();
    AddScaled(sums, across, static_cast<float>(double(std::min(end, rowEnd) - begin) / double(sh)), samples);
    if (end < rowEnd)
        return;
    PutScaledRow(static_cast<int>(scaledRow), sums);
    std::fill(sums, sums + samples, 0.0f);
    if (end > rowEnd && scaledRow + 1 < th)
        AddScaled(sums_[(scaledRow + 1) & 1].data(), across, static_cast<float>(double(end - rowEnd) / double(sh)),
                  samples);
}

void TScaleSink::PutScaledRow(int y, const float* sums)
{
    const std::uint8_t* levels = Transfer().Level;
    std::uint8_t* out = next_.RowBuffer(y);
    const std::size_t samples = std::size_t(toWidth_) * 3;
    for (std::size_t i = 0; i < samples; ++i)
        out[i] = Encode(levels, sums[i]);
    out_[0] = out;
    next_.PutRows(y, 1, out_.data());
}

} // namespace porumeka
