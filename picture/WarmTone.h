// The warm one-tone of the toned edition.
#pragma once

#include "platform/pictures/Bitmap.h"

#include <cstdint>

namespace porumeka {

// Replaces every pixel of a 24-bit bitmap by a warm shade of its
// brightness L = (59 G + 30 R + 11 B) / 100: gray up to L = 20, then blue
// L - 20 with green and red L + 40 below L = 215 and L from there on. Only
// the pixels of each row are touched, never the padding after them.
void ApplyWarmTone(TBitmap& bitmap);

// The same for one row of `width` pixels (blue, green, red), in the
// fastest form the processor has. Each pixel's result depends on that pixel
// alone, so the decoder may run it on each row as soon as it is decoded.
void ApplyWarmToneRow(std::uint8_t* row, int width);

// One pixel at a time: the definition the other forms match to the byte.
void ApplyWarmToneRowScalar(std::uint8_t* row, int width);

// The forms of the row filter: one pixel at a time, or sixteen (SSSE3) or
// thirty-two (AVX2) pixels a step with byte shuffles.
enum class TWarmToneForm { Scalar, Ssse3, Avx2 };
// Whether this processor can run `form`.
bool WarmToneFormRuns(TWarmToneForm form);
// The form ApplyWarmToneRow takes here.
TWarmToneForm WarmToneForm();
// The row in `form`, which must run here.
void ApplyWarmToneRowAs(TWarmToneForm form, std::uint8_t* row, int width);

} // namespace porumeka
