// The warm tone with AVX2: two blocks of 16 pixels a step, 48 bytes apart,
// one in each 128-bit lane. Compiled for AVX2; run only where the
// processor has it.
#include "picture/WarmToneBlocks.h"

#ifdef PORUMEKA_WARM_TONE_VECTORS
#include <immintrin.h>

namespace porumeka {

namespace {

struct TAvx2Vector {
    using T = __m256i;
    static constexpr int kBlocks = 2;

    // Part k of the second block lies 48 bytes after that of the first: k = 2 takes bytes 32 to 47
    // and 80 to 95, the last of the step's 96.
    static T Load(const std::uint8_t* row, int k)
    {
        const auto* low = reinterpret_cast<const __m128i*>(row + 16 * k);
        const auto* high = reinterpret_cast<const __m128i*>(row + 48 + 16 * k);
        return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(low)), _mm_loadu_si128(high), 1);
    }
    static void Store(std::uint8_t* row, int k, T v)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 16 * k), _mm256_castsi256_si128(v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 48 + 16 * k), _mm256_extracti128_si256(v, 1));
    }
    // The same 16-byte mask in both lanes.
    static T Mask(const std::uint8_t (&m)[16])
    {
        // The aligned load needs a 16-byte boundary, which the alignas in TShuffleMasks gives; a
        // mask without it could fault.
        return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(m)));
    }

    static T Zero() { return _mm256_setzero_si256(); }
    static T Set8(char c) { return _mm256_set1_epi8(c); }
    static T Set16(short s) { return _mm256_set1_epi16(s); }
    static T Shuffle(T v, T mask) { return _mm256_shuffle_epi8(v, mask); }
    static T Or(T a, T b) { return _mm256_or_si256(a, b); }
    static T And(T a, T b) { return _mm256_and_si256(a, b); }
    static T UnpackLow8(T a, T b) { return _mm256_unpacklo_epi8(a, b); }
    static T UnpackHigh8(T a, T b) { return _mm256_unpackhi_epi8(a, b); }
    static T PackUnsigned16(T a, T b) { return _mm256_packus_epi16(a, b); }
    // The operand order matters: the first is read as unsigned bytes, the second as signed, so
    // pixels go first and the weights 59 and 30 second.
    static T MultiplyAddBytes(T bytes, T weights) { return _mm256_maddubs_epi16(bytes, weights); }
    static T MultiplyLow16(T a, T b) { return _mm256_mullo_epi16(a, b); }
    // Must be the unsigned multiply: 41944 is past 32767 and would count as negative in a signed
    // one.
    static T MultiplyHigh16(T a, T b) { return _mm256_mulhi_epu16(a, b); }
    static T ShiftRight16By6(T v) { return _mm256_srli_epi16(v, 6); }
    static T Add16(T a, T b) { return _mm256_add_epi16(a, b); }
    static T Add8(T a, T b) { return _mm256_add_epi8(a, b); }
    static T Sub8(T a, T b) { return _mm256_sub_epi8(a, b); }
    // Unsigned, since a brightness above 127 would be negative as a signed byte. With 21, L = 20
    // gives 21 and differs from L, while L = 21 gives itself, so Equal8 marks just L > 20.
    static T Max8(T a, T b) { return _mm256_max_epu8(a, b); }
    static T Min8(T a, T b) { return _mm256_min_epu8(a, b); }
    static T Equal8(T a, T b) { return _mm256_cmpeq_epi8(a, b); }
};

} // namespace

// A width of 70 takes two steps of 32 pixels, then six pixels singly.
void ApplyWarmToneRowAvx2(std::uint8_t* row, int width)
{
    ToneBlocks<TAvx2Vector>(row, width);
}

} // namespace porumeka

#endif
