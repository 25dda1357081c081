// The inner loops of the scale (Scaling.h) in each of their forms: the
// portable one, and one for each vector instruction set, in its own file
// compiled for that set. Every form makes the same sums in the same order,
// so that all of them give the same bytes: the light of a level is an
// integer (0 to 65535 for 0 to 1), the rows wholly inside a scaled row are
// summed as integers, and every sum of floats is taken in the order the
// portable form writes out, one rounding for each product and each sum.
// Everything but the forms' tables of entry points has internal linkage,
// so that no code compiled for one instruction set is taken for another.
#pragma once

#include <cstddef>
#include <cstdint>

// The processors that have vector forms.
#if defined(__x86_64__) || defined(__i386__)
#define PORUMEKA_SCALE_VECTORS 1
#endif

namespace porumeka::scaling {

// Light as the scale sums it, and its encoding back into levels.
struct TLightTables {
    // The light of each level, 0 to 65535 for no light to full light,
    // rounded; and its low and high bytes apart, for forms that look them
    // up a byte at a time.
    std::uint16_t Light[256];
    alignas(64) std::uint8_t LightLow[256];
    alignas(64) std::uint8_t LightHigh[256];
    // Light from 0 to 1 in kLightSteps steps, as the nearest level.
    std::uint8_t Level[65536];
};
constexpr int kLightSteps = 65535;

const TLightTables& LightTables();

// The light of t (0 to 1, clamped; NaN as 0), as the nearest level.
inline std::uint8_t LevelOf(const TLightTables& t, float light)
{
    const float above = light > 0.0f ? light : 0.0f;
    const float within = above < 1.0f ? above : 1.0f;
    // `within` is 0 to 1, where adding a half and cutting rounds.
    return t.Level[static_cast<int>(within * float(kLightSteps) + 0.5f)]; // NOLINT(bugprone-incorrect-roundings)
}

// The most rows AddRows may have summed into a buffer of pending sums
// before they are added to the sums: 128 rows of the highest byte, 255,
// still fit a signed 16-bit sum, which the vector forms keep.
constexpr int kMaxPendingRows = 128;

// How the picture's columns make a scaled row. Scaled column x is the sum
// of the 16-float chunks from sums + 3 First[x] on, chunk j starting 15 j
// floats in (5 pixels of blue, green and red, the 16th float weighing 0),
// each float weighed by Lanes[(x Chunks + j) 16 + lane]; the lanes then
// fold into blue, green and red: lanes l and l + 9 (l < 6), then the
// resulting lanes 0 to 2 with 3 to 5, then that with 6 to 8.
struct TAcross {
    const int* First = nullptr;
    const float* Lanes = nullptr;
    std::size_t Columns = 0;
    std::size_t Chunks = 0;
    // Room for the row's light and its steps before it is encoded: 3
    // Columns values and kSumsPadding more each.
    float* Light = nullptr;
    std::int32_t* Steps = nullptr;
};
constexpr std::size_t kChunkLanes = 16;
constexpr std::size_t kChunkPixels = 5;
// Floats of zeros after a row of sums, so that the last chunks and the
// vector forms' last steps read no further than the buffer.
constexpr std::size_t kSumsPadding = 64;

// Each sum a loop writes it either starts (`start`: the sum becomes what
// is added, whatever the buffer held) or adds to.
struct TScaleLoops {
    // Adds the light of rows[r][i], for r below `count` and i below
    // `samples`, to the integer sums of `pending`: samples + kSumsPadding
    // words laid out as the form has them.
    void (*AddRows)(std::uint32_t* pending, const std::uint8_t* const* rows, int count, std::size_t samples,
                    const TLightTables& t, bool start);
    // sums[i] += the pending sum of sample i, as a float.
    void (*AddPending)(float* sums, const std::uint32_t* pending, std::size_t samples, bool start);
    // first[i] += firstShare x light and second[i] = secondShare x light, of
    // the light of row[i]: a row that ends one scaled row and starts the
    // next.
    void (*AddSplitRow)(float* first, float firstShare, bool startFirst, float* second, float secondShare,
                        const std::uint8_t* row, std::size_t samples, const TLightTables& t);
    // One scaled row of blue, green, red levels from a row of sums.
    void (*Across)(const float* sums, const TAcross& across, std::uint8_t* out, const TLightTables& t);
};

extern const TScaleLoops kPortableLoops;
#ifdef PORUMEKA_SCALE_VECTORS
// AVX2: the sums 8 samples a step, the levels looked up one at a time.
extern const TScaleLoops kAvx2Loops;
// AVX-512 with its byte permutes (AVX512F, AVX512BW, AVX512VBMI): 64
// levels looked up a step.
extern const TScaleLoops kAvx512Loops;
#endif

} // namespace porumeka::scaling
