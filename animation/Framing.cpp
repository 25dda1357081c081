#include "animation/Framing.h"

#include <cstdint>
#include <cstring>

namespace porumeka {

namespace {

// `part` x `of` / `whole`, to the nearest integer (halves up), at least 1.
int Proportion(std::int64_t part, std::int64_t of, std::int64_t whole)
{
    const std::int64_t n = (2 * part * of + whole) / (2 * whole);
    return static_cast<int>(n < 1 ? 1 : n);
}
} // namespace

TFraming FramingOf(const char* value)
{
    return value && std::strcmp(value, kWholeFraming) == 0 ? TFraming::Whole : TFraming::Centre;
}

TPictureSize WholePictureAreaFor(int pw, int ph)
{
    return WholePictureAreaIn(TFrameLayout{}, pw, ph);
}

TPictureSize WholePictureAreaIn(const TFrameLayout& layout, int pw, int ph)
{
    const std::int64_t kAreaWidth = layout.ClientSide - layout.FrameAcross;
    const std::int64_t kAreaHeight = layout.ClientSide - layout.FrameDown;
    if (pw <= 0 || ph <= 0 || kAreaWidth <= 0 || kAreaHeight <= 0)
        return {};
    if (pw <= kAreaWidth && ph <= kAreaHeight)
        return {pw, ph};
    // Wider than the area (in proportion): the width fills it and the
    // height follows, which keeps it at or below the area's; else the
    // other way round.
    if (std::int64_t(pw) * kAreaHeight >= std::int64_t(ph) * kAreaWidth)
        return {int(kAreaWidth), Proportion(ph, kAreaWidth, pw)};
    return {Proportion(pw, kAreaHeight, ph), int(kAreaHeight)};
}

TPictureSize WholeClientSizeFor(int pw, int ph, const TFrameLayout& layout)
{
    const TPictureSize area = WholePictureAreaIn(layout, pw, ph);
    if (area.Width == 0)
        return {};
    return {area.Width + layout.FrameAcross, area.Height + layout.FrameDown};
}

} // namespace porumeka
