/*
 * Tones 24-bit pixels in place, a row at a time. ApplyWarmTone hands the bitmap's rows to
 * ApplyWarmToneRow, which passes them on in the form WarmToneForm picked on its first call.
 * ApplyWarmToneRowAs doesn't test the processor itself, so a caller naming a form asks
 * WarmToneFormRuns first.
 */
#include "picture/WarmTone.h"

#include "picture/WarmToneBlocks.h"

namespace porumeka {

void ApplyWarmToneRowScalar(std::uint8_t* row, int width)
{
    for (int x = 0; x < width; ++x, row += 3)
        TonePixel(row);
}

bool WarmToneFormRuns(TWarmToneForm form)
{
    switch (form) {
    case TWarmToneForm::Scalar: return true;
#ifdef PORUMEKA_WARM_TONE_VECTORS
    case TWarmToneForm::Ssse3: return __builtin_cpu_supports("ssse3");
    case TWarmToneForm::Avx2: return __builtin_cpu_supports("avx2");
#else
    default: return false;
#endif
    }
    return false;
}

TWarmToneForm WarmToneForm()
{
    // Widest first: a processor with AVX2 has SSSE3 too, so the other order would never reach
    // AVX2.
    static const TWarmToneForm form = WarmToneFormRuns(TWarmToneForm::Avx2)    ? TWarmToneForm::Avx2
                                      : WarmToneFormRuns(TWarmToneForm::Ssse3) ? TWarmToneForm::Ssse3
                                                                               : TWarmToneForm::Scalar;
    return form;
}

void ApplyWarmToneRowAs(TWarmToneForm form, std::uint8_t* row, int width)
{
    switch (form) {
#ifdef PORUMEKA_WARM_TONE_VECTORS
    case TWarmToneForm::Avx2: ApplyWarmToneRowAvx2(row, width); return;
    case TWarmToneForm::Ssse3: ApplyWarmToneRowSsse3(row, width); return;
#endif
    default: ApplyWarmToneRowScalar(row, width); return;
    }
}

void ApplyWarmToneRow(std::uint8_t* row, int width)
{
    ApplyWarmToneRowAs(WarmToneForm(), row, width);
}

void ApplyWarmTone(TBitmap& bitmap)
{
    // The row filters step three bytes a pixel, which fits no other pixel format.
    if (bitmap.Empty() || bitmap.PixelFormat() != TPixelFormat::pf24bit)
        return;
    const int width = bitmap.Width();
    for (int y = 0; y < bitmap.Height(); ++y)
        ApplyWarmToneRow(bitmap.ScanLine(y), width);
}

} // namespace porumeka
