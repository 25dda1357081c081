// The scale's inner loops with AVX2: the sums of a chunk in two 8-float
// vectors, and the pending sums and shared rows 8 samples a step. AVX2 has
// no byte permute to look levels up 64 at once, so the light of each level
// is looked up one at a time, as in the portable form. Compiled for AVX2;
// run only where the processor has it. The sums are the portable form's,
// in its order (see ScalingForms.h).
#include "platform/pictures/ScalingForms.h"

#ifdef PORUMEKA_SCALE_VECTORS
#include <immintrin.h>

namespace porumeka::scaling {

namespace {

// Four rows a step down, each level's light looked up on its own.
void AddRowsAvx2(std::uint32_t* pending, const std::uint8_t* const* rows, int count, std::size_t samples,
                 const TLightTables& t, bool start)
{
    kPortableLoops.AddRows(pending, rows, count, samples, t, start);
}

void AddPendingAvx2(float* sums, const std::uint32_t* pending, std::size_t samples, bool start)
{
    // Both buffers reach past the last full step.
    for (std::size_t i = 0; i < samples; i += 8) {
        // At most kMaxPendingRows times 65535: a signed 32-bit integer.
        const __m256 light = _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pending + i)));
        _mm256_storeu_ps(sums + i, start ? light : _mm256_add_ps(_mm256_loadu_ps(sums + i), light));
    }
}

void AddSplitRowAvx2(float* first, float firstShare, bool startFirst, float* second, float secondShare,
                     const std::uint8_t* row, std::size_t samples, const TLightTables& t)
{
    const __m256 a = _mm256_set1_ps(firstShare), b = _mm256_set1_ps(secondShare);
    const std::uint16_t* light = t.Light;
    std::size_t i = 0;
    for (; i + 8 <= samples; i += 8) {
        const std::uint8_t* r = row + i;
        const __m256 l = _mm256_cvtepi32_ps(_mm256_setr_epi32(light[r[0]], light[r[1]], light[r[2]], light[r[3]],
                                                              light[r[4]], light[r[5]], light[r[6]], light[r[7]]));
        const __m256 share = _mm256_mul_ps(a, l);
        _mm256_storeu_ps(first + i, startFirst ? share : _mm256_add_ps(_mm256_loadu_ps(first + i), share));
        _mm256_storeu_ps(second + i, _mm256_mul_ps(b, l));
    }
    for (; i < samples; ++i) {
        const float l = float(light[row[i]]);
        first[i] = startFirst ? firstShare * l : first[i] + firstShare * l;
        second[i] = secondShare * l;
    }
}

void AcrossAvx2(const float* sums, const TAcross& across, std::uint8_t* out, const TLightTables& t)
{
    // The fold of ScalingForms.h over lanes 0 to 7 (low) and 8 to 15
    // (high): low[l] + high[l + 1] for l below 6, low[6] and low[7] plus
    // high[7], high[0] plus high[7]; then lanes 0 to 2 take 3 to 5, and
    // after that 6, 7 and the high sum.
    const __m256i nextHigh = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 7);
    const __m256i lastHigh = _mm256_set1_epi32(7);
    const __m256i three = _mm256_setr_epi32(3, 4, 5, 7, 7, 7, 7, 7);
    const __m256i six = _mm256_setr_epi32(6, 7, 7, 7, 7, 7, 7, 7);
    const __m256i firstLane = _mm256_setzero_si256();
    const float* lanes = across.Lanes;
    const int* firstColumn = across.First;
    const std::size_t columns = across.Columns, chunks = across.Chunks;
    float* light = across.Light;
    for (std::size_t x = 0; x < columns; ++x) {
        const float* s = sums + 3 * std::size_t(firstColumn[x]);
        __m256 low = _mm256_mul_ps(_mm256_loadu_ps(lanes), _mm256_loadu_ps(s));
        __m256 high = _mm256_mul_ps(_mm256_loadu_ps(lanes + 8), _mm256_loadu_ps(s + 8));
        lanes += kChunkLanes;
        for (std::size_t j = 1; j < chunks; ++j, lanes += kChunkLanes) {
            s += 3 * kChunkPixels;
            low = _mm256_add_ps(low, _mm256_mul_ps(_mm256_loadu_ps(lanes), _mm256_loadu_ps(s)));
            high = _mm256_add_ps(high, _mm256_mul_ps(_mm256_loadu_ps(lanes + 8), _mm256_loadu_ps(s + 8)));
        }
        const __m256 fold = _mm256_add_ps(low, _mm256_permutevar8x32_ps(high, nextHigh));
        const __m256 highFold = _mm256_add_ps(high, _mm256_permutevar8x32_ps(high, lastHigh));
        const __m256 last = _mm256_blend_ps(_mm256_permutevar8x32_ps(fold, six),
                                            _mm256_permutevar8x32_ps(highFold, firstLane), 0x04);
        const __m256 sum = _mm256_add_ps(_mm256_add_ps(fold, _mm256_permutevar8x32_ps(fold, three)), last);
        // Four floats, the fourth overwritten by the next column's first.
        _mm_storeu_ps(light + 3 * x, _mm256_castps256_ps128(sum));
    }
    // As LevelOf: clamped (max takes 0 for NaN), then the nearest step,
    // all steps of the row written before the first is looked up.
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 steps = _mm256_set1_ps(float(kLightSteps)), half = _mm256_set1_ps(0.5f);
    const std::size_t samples = 3 * columns;
    std::int32_t* step = across.Steps;
    for (std::size_t i = 0; i < samples; i += 8) {
        const __m256 within = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(light + i), zero), one);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(step + i),
                            _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(within, steps), half)));
    }
    for (std::size_t i = 0; i < samples; ++i)
        out[i] = t.Level[step[i]];
}

} // namespace

const TScaleLoops kAvx2Loops = {AddRowsAvx2, AddPendingAvx2, AddSplitRowAvx2, AcrossAvx2};

} // namespace porumeka::scaling

#endif
