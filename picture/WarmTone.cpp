#include "WarmTone.h"

namespace porumeka {

void ApplyWarmToneRow(std::uint8_t* row, int width)
{
    for (int x = 0; x < width; ++x, row += 3) {
        // At most 25 500: fits any integer of 16 bits or more.
        const unsigned l = (59u * row[1] + 30u * row[2] + 11u * row[0]) / 100u;
        if (l <= 20) {
            row[0] = row[1] = row[2] = std::uint8_t(l);
        } else {
            row[0] = std::uint8_t(l - 20);
            row[1] = row[2] = std::uint8_t(l < 215 ? l + 40 : l);
        }
    }
}

void ApplyWarmTone(TBitmap& bitmap)
{
    if (bitmap.Empty() || bitmap.PixelFormat() != TPixelFormat::pf24bit)
        return;
    const int width = bitmap.Width();
    for (int y = 0; y < bitmap.Height(); ++y)
        ApplyWarmToneRow(bitmap.ScanLine(y), width);
}

} // namespace porumeka
