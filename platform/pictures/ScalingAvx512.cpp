// The scale's inner loops with AVX-512: 64 levels a step, each looked up
// as the low and the high byte of its light by byte permutes over the
// 256-entry tables (four registers each). Compiled for AVX512F, AVX512BW
// and AVX512VBMI; run only where the processor has them. The sums are the
// portable form's, in its order (see ScalingForms.h).
#include "platform/pictures/ScalingForms.h"

#ifdef PORUMEKA_SCALE_VECTORS
// GCC 12's AVX-512 header makes its undefined vectors from themselves
// (`__m512 __Y = __Y;`), which its own warning then takes for a read of an
// uninitialised value where they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace porumeka::scaling {

namespace {

struct TByteTable {
    __m512i Quarter[4];
};

TByteTable LoadTable(const std::uint8_t* bytes)
{
    TByteTable t;
    for (int q = 0; q < 4; ++q)
        t.Quarter[q] = _mm512_load_si512(bytes + 64 * q);
    return t;
}

// The table's entries at each of the 64 levels: bit 6 of a level picks
// between the two registers of a permute, bit 7 between the permutes.
inline __m512i LookUp(const TByteTable& t, __m512i levels, __mmask64 upperHalf)
{
    return _mm512_mask_blend_epi8(upperHalf, _mm512_permutex2var_epi8(t.Quarter[0], levels, t.Quarter[1]),
                                  _mm512_permutex2var_epi8(t.Quarter[2], levels, t.Quarter[3]));
}

inline __mmask64 FirstBytes(std::size_t n)
{
    return n >= 64 ? ~__mmask64(0) : (__mmask64(1) << n) - 1;
}

// Indices that interleave two vectors: the words (or bytes, or double
// words) of the first with those of the second, from `from` on.
template <typename T, std::size_t N>
struct TInterleave {
    alignas(64) T Index[N];
    constexpr TInterleave(int from) : Index{}
    {
        for (std::size_t i = 0; i < N / 2; ++i) {
            Index[2 * i] = T(from + int(i));
            Index[2 * i + 1] = T(int(N) + from + int(i));
        }
    }
};

constexpr TInterleave<std::int16_t, 32> kWordsLow(0), kWordsHigh(16);
constexpr TInterleave<std::int32_t, 16> kDwordsLow(0), kDwordsHigh(8);
constexpr TInterleave<std::int8_t, 64> kBytesLow(0), kBytesHigh(32);

// The pending sums, for each step of 64 levels, are four vectors of 16-bit
// sums of bytes: the low bytes of the even levels' light, of the odd ones',
// and the high bytes of each. Each sum takes at most kMaxPendingRows bytes.
void AddRowsAvx512(std::uint32_t* pending, const std::uint8_t* const* rows, int count, std::size_t samples,
                   const TLightTables& t, bool start)
{
    const __m512i none = _mm512_setzero_si512();
    const TByteTable low = LoadTable(t.LightLow), high = LoadTable(t.LightHigh);
    const __m512i lowByte = _mm512_set1_epi16(0x00FF);
    for (std::size_t i = 0; i < samples; i += 64) {
        const __mmask64 take = FirstBytes(samples - i);
        std::uint32_t* p = pending + i;
        __m512i lowEven = none, lowOdd = none, highEven = none, highOdd = none;
        if (!start) {
            lowEven = _mm512_loadu_si512(p);
            lowOdd = _mm512_loadu_si512(p + 16);
            highEven = _mm512_loadu_si512(p + 32);
            highOdd = _mm512_loadu_si512(p + 48);
        }
        for (int r = 0; r < count; ++r) {
            const __m512i levels = _mm512_maskz_loadu_epi8(take, rows[r] + i);
            const __mmask64 upper = _mm512_movepi8_mask(levels);
            const __m512i l = LookUp(low, levels, upper), h = LookUp(high, levels, upper);
            lowEven = _mm512_add_epi16(lowEven, _mm512_and_si512(l, lowByte));
            lowOdd = _mm512_add_epi16(lowOdd, _mm512_srli_epi16(l, 8));
            highEven = _mm512_add_epi16(highEven, _mm512_and_si512(h, lowByte));
            highOdd = _mm512_add_epi16(highOdd, _mm512_srli_epi16(h, 8));
        }
        _mm512_storeu_si512(p, lowEven);
        _mm512_storeu_si512(p + 16, lowOdd);
        _mm512_storeu_si512(p + 32, highEven);
        _mm512_storeu_si512(p + 48, highOdd);
    }
}

void AddPendingAvx512(float* sums, const std::uint32_t* pending, std::size_t samples, bool start)
{
    // A double word of (low sum, high sum) taken as low + 256 high.
    const __m512i lowAndHigh = _mm512_set1_epi32(0x01000001);
    const __m512i wordsLow = _mm512_load_si512(kWordsLow.Index), wordsHigh = _mm512_load_si512(kWordsHigh.Index);
    const __m512i dwordsLow = _mm512_load_si512(kDwordsLow.Index), dwordsHigh = _mm512_load_si512(kDwordsHigh.Index);
    for (std::size_t i = 0; i < samples; i += 64) {
        const std::uint32_t* p = pending + i;
        const __m512i lowEven = _mm512_loadu_si512(p), lowOdd = _mm512_loadu_si512(p + 16);
        const __m512i highEven = _mm512_loadu_si512(p + 32), highOdd = _mm512_loadu_si512(p + 48);
        // The even and the odd levels' sums, 32 each, as double words...
        const __m512i even0 = _mm512_madd_epi16(_mm512_permutex2var_epi16(lowEven, wordsLow, highEven), lowAndHigh);
        const __m512i even1 = _mm512_madd_epi16(_mm512_permutex2var_epi16(lowEven, wordsHigh, highEven), lowAndHigh);
        const __m512i odd0 = _mm512_madd_epi16(_mm512_permutex2var_epi16(lowOdd, wordsLow, highOdd), lowAndHigh);
        const __m512i odd1 = _mm512_madd_epi16(_mm512_permutex2var_epi16(lowOdd, wordsHigh, highOdd), lowAndHigh);
        // ...interleaved back into the levels' order. Both buffers reach
        // past the last full step.
        const __m512i in[4] = {_mm512_permutex2var_epi32(even0, dwordsLow, odd0),
                               _mm512_permutex2var_epi32(even0, dwordsHigh, odd0),
                               _mm512_permutex2var_epi32(even1, dwordsLow, odd1),
                               _mm512_permutex2var_epi32(even1, dwordsHigh, odd1)};
        float* s = sums + i;
        for (int k = 0; k < 4; ++k) {
            const __m512 light = _mm512_cvtepi32_ps(in[k]);
            _mm512_storeu_ps(s + 16 * k, start ? light : _mm512_add_ps(_mm512_loadu_ps(s + 16 * k), light));
        }
    }
}

void AddSplitRowAvx512(float* first, float firstShare, bool startFirst, float* second, float secondShare,
                       const std::uint8_t* row, std::size_t samples, const TLightTables& t)
{
    const TByteTable low = LoadTable(t.LightLow), high = LoadTable(t.LightHigh);
    const __m512i bytesLow = _mm512_load_si512(kBytesLow.Index), bytesHigh = _mm512_load_si512(kBytesHigh.Index);
    const __m512 a = _mm512_set1_ps(firstShare), b = _mm512_set1_ps(secondShare);
    for (std::size_t i = 0; i < samples; i += 64) {
        const __m512i levels = _mm512_maskz_loadu_epi8(FirstBytes(samples - i), row + i);
        const __mmask64 upper = _mm512_movepi8_mask(levels);
        const __m512i l = LookUp(low, levels, upper), h = LookUp(high, levels, upper);
        // The lights as words, in the levels' order.
        const __m512i words[2] = {_mm512_permutex2var_epi8(l, bytesLow, h), _mm512_permutex2var_epi8(l, bytesHigh, h)};
        for (int k = 0; k < 4; ++k) {
            const __m256i half = k % 2 == 0 ? _mm512_castsi512_si256(words[k / 2])
                                            : _mm512_extracti64x4_epi64(words[k / 2], 1);
            const __m512 light = _mm512_cvtepi32_ps(_mm512_cvtepu16_epi32(half));
            float* f = first + i + 16 * k;
            float* s = second + i + 16 * k;
            const __m512 share = _mm512_mul_ps(a, light);
            _mm512_storeu_ps(f, startFirst ? share : _mm512_add_ps(_mm512_loadu_ps(f), share));
            _mm512_storeu_ps(s, _mm512_mul_ps(b, light));
        }
    }
}

// The fold of ScalingForms.h, two scaled columns at once: lanes 0 to 5
// of each take lanes 9 to 14, lanes 6 to 8 lane 15; then lanes 0 to 2 of
// each, next to each other, take their lanes 3 to 5, and after that 6 to 8.
alignas(64) constexpr std::int32_t kFoldNine[16] = {9, 10, 11, 12, 13, 14, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15};
alignas(64) constexpr std::int32_t kPairFirst[16] = {0, 1, 2, 16, 17, 18, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15};
alignas(64) constexpr std::int32_t kPairSecond[16] = {3, 4, 5, 19, 20, 21, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15};
alignas(64) constexpr std::int32_t kPairThird[16] = {6, 7, 8, 22, 23, 24, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15};

// The 16 lanes of scaled column x summed down its chunks, with lanes 0 to
// 5 folded onto lanes 9 to 14 and lanes 6 to 8 onto lane 15.
inline __m512 ChunksOf(const float* sums, const float* lanes, int first, std::size_t chunks, __m512i nine)
{
    const float* s = sums + 3 * std::size_t(first);
    __m512 acc = _mm512_mul_ps(_mm512_loadu_ps(lanes), _mm512_loadu_ps(s));
    for (std::size_t j = 1; j < chunks; ++j) {
        lanes += kChunkLanes;
        s += 3 * kChunkPixels;
        acc = _mm512_add_ps(acc, _mm512_mul_ps(_mm512_loadu_ps(lanes), _mm512_loadu_ps(s)));
    }
    // acc[l] + acc[m] is the portable form's sum: addition commutes.
    return _mm512_add_ps(acc, _mm512_permutexvar_ps(nine, acc));
}

void AcrossAvx512(const float* sums, const TAcross& across, std::uint8_t* out, const TLightTables& t)
{
    const __m512i nine = _mm512_load_si512(kFoldNine);
    const __m512i first = _mm512_load_si512(kPairFirst), second = _mm512_load_si512(kPairSecond),
                  third = _mm512_load_si512(kPairThird);
    const float* lanes = across.Lanes;
    const int* firstColumn = across.First;
    const std::size_t columns = across.Columns, chunks = across.Chunks;
    float* light = across.Light;
    // A last column on its own is paired with itself, and written once.
    for (std::size_t x = 0; x < columns; x += 2) {
        const std::size_t y = x + 1 < columns ? x + 1 : x;
        const __m512 a = ChunksOf(sums, lanes + x * chunks * kChunkLanes, firstColumn[x], chunks, nine);
        const __m512 b = ChunksOf(sums, lanes + y * chunks * kChunkLanes, firstColumn[y], chunks, nine);
        const __m512 sum = _mm512_add_ps(
            _mm512_add_ps(_mm512_permutex2var_ps(a, first, b), _mm512_permutex2var_ps(a, second, b)),
            _mm512_permutex2var_ps(a, third, b));
        // Eight floats, the last two overwritten by the next pair's first.
        _mm256_storeu_ps(light + 3 * x, _mm512_castps512_ps256(sum));
    }
    // As LevelOf: clamped (max takes 0 for NaN), then the nearest step,
    // all steps of the row written before the first is looked up, which
    // then comes from the cache rather than from a store still under way.
    const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f);
    const __m512 steps = _mm512_set1_ps(float(kLightSteps)), half = _mm512_set1_ps(0.5f);
    const std::size_t samples = 3 * across.Columns;
    std::int32_t* step = across.Steps;
    for (std::size_t i = 0; i < samples; i += 16) {
        const __m512 within = _mm512_min_ps(_mm512_max_ps(_mm512_loadu_ps(light + i), zero), one);
        _mm512_storeu_si512(step + i, _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(within, steps), half)));
    }
    for (std::size_t i = 0; i < samples; ++i)
        out[i] = t.Level[step[i]];
}

} // namespace

const TScaleLoops kAvx512Loops = {AddRowsAvx512, AddPendingAvx512, AddSplitRowAvx512, AcrossAvx512};

} // namespace porumeka::scaling

#endif
