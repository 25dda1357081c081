#include "picture/WarmTone.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PORUMEKA_WARM_TONE_SSSE3 1
#endif

namespace porumeka {

namespace {

inline void TonePixel(std::uint8_t* p)
{
    // At most 25 500: fits any integer of 16 bits or more.
    const unsigned l = (59u * p[1] + 30u * p[2] + 11u * p[0]) / 100u;
    if (l <= 20) {
        p[0] = p[1] = p[2] = std::uint8_t(l);
    } else {
        p[0] = std::uint8_t(l - 20);
        p[1] = p[2] = std::uint8_t(l < 215 ? l + 40 : l);
    }
}

#ifdef PORUMEKA_WARM_TONE_SSSE3

// Byte-shuffle masks over a block of 16 pixels (48 bytes, three vectors).
// Gathering: channel c of pixel i sits at byte 3i + c of the block; mask
// [c][k] picks from vector k the bytes of channel c that lie in it, and
// zeroes the others (0x80). Scattering: mask [k] of `scatterBlue` puts the
// blue bytes into output vector k, `scatterGreen` puts the green-and-red
// value into the other two places of each pixel.
struct ShuffleMasks {
    alignas(16) std::uint8_t gather[3][3][16];
    alignas(16) std::uint8_t scatterBlue[3][16];
    alignas(16) std::uint8_t scatterGreen[3][16];

    constexpr ShuffleMasks() : gather{}, scatterBlue{}, scatterGreen{}
    {
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                for (int i = 0; i < 16; ++i) {
                    const int at = 3 * i + c - 16 * k;
                    gather[c][k][i] = (at >= 0 && at < 16) ? std::uint8_t(at) : 0x80;
                }
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 16; ++j) {
                const int byte = 16 * k + j;
                const auto pixel = std::uint8_t(byte / 3);
                scatterBlue[k][j] = byte % 3 == 0 ? pixel : 0x80;
                scatterGreen[k][j] = byte % 3 != 0 ? pixel : 0x80;
            }
    }
};

// Made at compile time, so ready before any constructor of another file runs.
constexpr ShuffleMasks kMasks;

__attribute__((target("ssse3"))) inline __m128i Mask(const std::uint8_t (&m)[16])
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
}

__attribute__((target("ssse3"))) inline __m128i Gather(int c, __m128i v0, __m128i v1, __m128i v2)
{
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, Mask(kMasks.gather[c][0])),
                                     _mm_shuffle_epi8(v1, Mask(kMasks.gather[c][1]))),
                        _mm_shuffle_epi8(v2, Mask(kMasks.gather[c][2])));
}

// 59 G + 30 R + 11 B for eight pixels whose green and red bytes alternate
// in `gr` and whose blue values are 16-bit in `b`.
__attribute__((target("ssse3"))) inline __m128i WeightedSum(__m128i gr, __m128i b)
{
    const __m128i weights = _mm_set1_epi16(short(59 | 30 << 8)); // green 59, red 30
    return _mm_add_epi16(_mm_maddubs_epi16(gr, weights), _mm_mullo_epi16(b, _mm_set1_epi16(11)));
}

// s / 100 for every s up to 25 500, exactly: s * 41 944 / 2^22 exceeds
// s / 100 by less than s / 4 369 000, which stays below the 1/100 that the
// quotient's fraction is short of the next whole number.
__attribute__((target("ssse3"))) inline __m128i DivideBy100(__m128i s)
{
    return _mm_srli_epi16(_mm_mulhi_epu16(s, _mm_set1_epi16(short(41944))), 6);
}

__attribute__((target("ssse3"))) void ToneSsse3(std::uint8_t* row, int width)
{
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 16 <= width; x += 16, row += 48) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 32));
        const __m128i b = Gather(0, v0, v1, v2);
        const __m128i g = Gather(1, v0, v1, v2);
        const __m128i r = Gather(2, v0, v1, v2);

        const __m128i lo = DivideBy100(WeightedSum(_mm_unpacklo_epi8(g, r), _mm_unpacklo_epi8(b, zero)));
        const __m128i hi = DivideBy100(WeightedSum(_mm_unpackhi_epi8(g, r), _mm_unpackhi_epi8(b, zero)));
        const __m128i l = _mm_packus_epi16(lo, hi);

        // Byte masks of L > 20 and of L < 215, by unsigned comparison.
        const __m128i above20 = _mm_cmpeq_epi8(_mm_max_epu8(l, _mm_set1_epi8(21)), l);
        const __m128i below215 = _mm_cmpeq_epi8(_mm_min_epu8(l, _mm_set1_epi8(char(214))), l);
        const __m128i blue = _mm_sub_epi8(l, _mm_and_si128(above20, _mm_set1_epi8(20)));
        const __m128i green = _mm_add_epi8(l, _mm_and_si128(_mm_and_si128(above20, below215), _mm_set1_epi8(40)));

        for (int k = 0; k < 3; ++k) {
            const __m128i out = _mm_or_si128(_mm_shuffle_epi8(blue, Mask(kMasks.scatterBlue[k])),
                                             _mm_shuffle_epi8(green, Mask(kMasks.scatterGreen[k])));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 16 * k), out);
        }
    }
    for (; x < width; ++x, row += 3)
        TonePixel(row);
}

// The same over 32 pixels a step: the two 128-bit halves of each vector
// hold two blocks of 16 pixels, 48 bytes apart, so that every byte shuffle
// stays within its half and the masks above serve both.
__attribute__((target("avx2"))) inline __m256i Mask2(const std::uint8_t (&m)[16])
{
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(m)));
}

__attribute__((target("avx2"))) inline __m256i Load2(const std::uint8_t* low, const std::uint8_t* high)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

__attribute__((target("avx2"))) inline void Store2(std::uint8_t* low, std::uint8_t* high, __m256i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(low), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(high), _mm256_extracti128_si256(v, 1));
}

__attribute__((target("avx2"))) inline __m256i Gather2(int c, __m256i v0, __m256i v1, __m256i v2)
{
    return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(v0, Mask2(kMasks.gather[c][0])),
                                           _mm256_shuffle_epi8(v1, Mask2(kMasks.gather[c][1]))),
                           _mm256_shuffle_epi8(v2, Mask2(kMasks.gather[c][2])));
}

__attribute__((target("avx2"))) inline __m256i Brightness2(__m256i gr, __m256i b)
{
    const __m256i weights = _mm256_set1_epi16(short(59 | 30 << 8));
    const __m256i sum = _mm256_add_epi16(_mm256_maddubs_epi16(gr, weights), _mm256_mullo_epi16(b, _mm256_set1_epi16(11)));
    return _mm256_srli_epi16(_mm256_mulhi_epu16(sum, _mm256_set1_epi16(short(41944))), 6);
}

__attribute__((target("avx2"))) void ToneAvx2(std::uint8_t* row, int width)
{
    const __m256i zero = _mm256_setzero_si256();
    int x = 0;
    for (; x + 32 <= width; x += 32, row += 96) {
        const __m256i v0 = Load2(row, row + 48);
        const __m256i v1 = Load2(row + 16, row + 64);
        const __m256i v2 = Load2(row + 32, row + 80);
        const __m256i b = Gather2(0, v0, v1, v2);
        const __m256i g = Gather2(1, v0, v1, v2);
        const __m256i r = Gather2(2, v0, v1, v2);

        const __m256i lo = Brightness2(_mm256_unpacklo_epi8(g, r), _mm256_unpacklo_epi8(b, zero));
        const __m256i hi = Brightness2(_mm256_unpackhi_epi8(g, r), _mm256_unpackhi_epi8(b, zero));
        const __m256i l = _mm256_packus_epi16(lo, hi); // unpack and pack both keep to their halves

        const __m256i above20 = _mm256_cmpeq_epi8(_mm256_max_epu8(l, _mm256_set1_epi8(21)), l);
        const __m256i below215 = _mm256_cmpeq_epi8(_mm256_min_epu8(l, _mm256_set1_epi8(char(214))), l);
        const __m256i blue = _mm256_sub_epi8(l, _mm256_and_si256(above20, _mm256_set1_epi8(20)));
        const __m256i green =
            _mm256_add_epi8(l, _mm256_and_si256(_mm256_and_si256(above20, below215), _mm256_set1_epi8(40)));

        for (int k = 0; k < 3; ++k)
            Store2(row + 16 * k, row + 48 + 16 * k,
                   _mm256_or_si256(_mm256_shuffle_epi8(blue, Mask2(kMasks.scatterBlue[k])),
                                   _mm256_shuffle_epi8(green, Mask2(kMasks.scatterGreen[k]))));
    }
    for (; x < width; ++x, row += 3)
        TonePixel(row);
}

#endif

} // namespace

void ApplyWarmToneRowScalar(std::uint8_t* row, int width)
{
    for (int x = 0; x < width; ++x, row += 3)
        TonePixel(row);
}

bool WarmToneFormRuns(TWarmToneForm form)
{
    switch (form) {
    case TWarmToneForm::Scalar: return true;
#ifdef PORUMEKA_WARM_TONE_SSSE3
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
    static const TWarmToneForm form = WarmToneFormRuns(TWarmToneForm::Avx2)    ? TWarmToneForm::Avx2
                                      : WarmToneFormRuns(TWarmToneForm::Ssse3) ? TWarmToneForm::Ssse3
                                                                               : TWarmToneForm::Scalar;
    return form;
}

void ApplyWarmToneRowAs(TWarmToneForm form, std::uint8_t* row, int width)
{
    switch (form) {
#ifdef PORUMEKA_WARM_TONE_SSSE3
    case TWarmToneForm::Avx2: ToneAvx2(row, width); return;
    case TWarmToneForm::Ssse3: ToneSsse3(row, width); return;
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
    if (bitmap.Empty() || bitmap.PixelFormat() != TPixelFormat::pf24bit)
        return;
    const int width = bitmap.Width();
    for (int y = 0; y < bitmap.Height(); ++y)
        ApplyWarmToneRow(bitmap.ScanLine(y), width);
}

} // namespace porumeka
