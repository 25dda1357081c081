// The warm tone with SSSE3: one block of 16 pixels a step. Compiled for
// SSSE3; run only where the processor has it.
#include "picture/WarmToneBlocks.h"

#ifdef PORUMEKA_WARM_TONE_VECTORS
#include <immintrin.h>

namespace porumeka {

namespace {

struct TSsse3Vector {
    using T = __m128i;
    static constexpr int kBlocks = 1;

    // Pixels straddle the parts: pixel 5 is bytes 15 to 17, in parts 0 and 1, so a channel is
    // gathered from all three.
    static T Load(const std::uint8_t* row, int k) { return _mm_loadu_si128(reinterpret_cast<const T*>(row + 16 * k)); }
    static void Store(std::uint8_t* row, int k, T v) { _mm_storeu_si128(reinterpret_cast<T*>(row + 16 * k), v); }
    static T Mask(const std::uint8_t (&m)[16]) { return _mm_load_si128(reinterpret_cast<const T*>(m)); }

    static T Zero() { return _mm_setzero_si128(); }
    static T Set8(char c) { return _mm_set1_epi8(c); }
    static T Set16(short s) { return _mm_set1_epi16(s); }
    static T Shuffle(T v, T mask) { return _mm_shuffle_epi8(v, mask); }
    static T Or(T a, T b) { return _mm_or_si128(a, b); }
    static T And(T a, T b) { return _mm_and_si128(a, b); }
    static T UnpackLow8(T a, T b) { return _mm_unpacklo_epi8(a, b); }
    static T UnpackHigh8(T a, T b) { return _mm_unpackhi_epi8(a, b); }
    static T PackUnsigned16(T a, T b) { return _mm_packus_epi16(a, b); }
    // The pair sums saturate at 32767; the largest here, 59 * 255 + 30 * 255 = 22695, stays below.
    static T MultiplyAddBytes(T bytes, T weights) { return _mm_maddubs_epi16(bytes, weights); }
    static T MultiplyLow16(T a, T b) { return _mm_mullo_epi16(a, b); }
    static T MultiplyHigh16(T a, T b) { return _mm_mulhi_epu16(a, b); }
    // Completes the division by 100: a sum of 5900 leaves 3776 after MultiplyHigh16, and 3776 / 64
    // = 59.
    static T ShiftRight16By6(T v) { return _mm_srli_epi16(v, 6); }
    static T Add16(T a, T b) { return _mm_add_epi16(a, b); }
    // Bytes would wrap past 255, but 40 is added only up to L = 214, giving at most 254.
    static T Add8(T a, T b) { return _mm_add_epi8(a, b); }
    // Never wraps below zero, as 20 is taken off only from L = 21 up.
    static T Sub8(T a, T b) { return _mm_sub_epi8(a, b); }
    static T Max8(T a, T b) { return _mm_max_epu8(a, b); }
    static T Min8(T a, T b) { return _mm_min_epu8(a, b); }
    static T Equal8(T a, T b) { return _mm_cmpeq_epi8(a, b); }
};

} // namespace

// A width of 50 takes three steps of 16 pixels, then two pixels singly; below 16 the whole row
// goes singly.
void ApplyWarmToneRowSsse3(std::uint8_t* row, int width)
{
    ToneBlocks<TSsse3Vector>(row, width);
}

} // namespace porumeka

#endif
