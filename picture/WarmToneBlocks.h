// The warm tone in its pixel form and in blocks of 16 pixels for a vector
// of any width. Included by the scalar file and by one file for each
// instruction set, each compiled for its set; the vector files supply the
// set's operations. Everything but the entry points has internal linkage,
// so that no code compiled for one instruction set is taken for another.
#pragma once

#include <cstdint>

// The processors that have the vector forms.
#if defined(__x86_64__) || defined(__i386__)
#define PORUMEKA_WARM_TONE_VECTORS 1
#endif

namespace porumeka {

// The rows in blocks of 16 (SSSE3) or 32 (AVX2) pixels, defined in the
// files compiled for those sets; run only where the processor has them.
void ApplyWarmToneRowSsse3(std::uint8_t* row, int width);
void ApplyWarmToneRowAvx2(std::uint8_t* row, int width);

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

// Byte-shuffle masks over a block of 16 pixels (48 bytes, three 16-byte
// parts). Gathering: channel c of pixel i sits at byte 3i + c of the block;
// mask [c][k] picks from part k the bytes of channel c that lie in it, and
// zeroes the others (0x80). Scattering: mask [k] of `ScatterBlue` puts the
// blue bytes into output part k, `ScatterGreen` puts the green-and-red
// value into the other two places of each pixel.
struct TShuffleMasks {
    alignas(16) std::uint8_t Gather[3][3][16];
    alignas(16) std::uint8_t ScatterBlue[3][16];
    alignas(16) std::uint8_t ScatterGreen[3][16];

    constexpr TShuffleMasks() : Gather{}, ScatterBlue{}, ScatterGreen{}
    {
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                for (int i = 0; i < 16; ++i) {
                    const int at = 3 * i + c - 16 * k;
                    Gather[c][k][i] = (at >= 0 && at < 16) ? std::uint8_t(at) : 0x80;
                }
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 16; ++j) {
                const int byte = 16 * k + j;
                const auto pixel = std::uint8_t(byte / 3);
                ScatterBlue[k][j] = byte % 3 == 0 ? pixel : 0x80;
                ScatterGreen[k][j] = byte % 3 != 0 ? pixel : 0x80;
            }
    }
};

// Made at compile time, so ready before any constructor of another file runs.
inline constexpr TShuffleMasks kMasks;

// The tone over a row with vectors of V: V::kBlocks blocks of 16 pixels a
// step, block b in the vector's 128-bit lane b, so that every byte shuffle
// stays within its lane and the masks above serve every width. V gives the
// vector type `T` and the set's operations on it; `Load(row, k)` and
// `Store(row, k, v)` take part k of every block of the step at `row`.
template <class V>
void ToneBlocks(std::uint8_t* row, int width)
{
    using T = typename V::T;
    constexpr int kPixels = 16 * V::kBlocks;
    const auto gather = [](int c, T v0, T v1, T v2) {
        return V::Or(V::Or(V::Shuffle(v0, V::Mask(kMasks.Gather[c][0])), V::Shuffle(v1, V::Mask(kMasks.Gather[c][1]))),
                     V::Shuffle(v2, V::Mask(kMasks.Gather[c][2])));
    };
    // L for pixels whose green and red bytes alternate in `gr` and whose
    // blue values are 16-bit in `b`: 59 G + 30 R + 11 B, then s / 100 for
    // every s up to 25 500, exactly: s * 41 944 / 2^22 exceeds s / 100 by
    // less than s / 4 369 000, which stays below the 1/100 that the
    // quotient's fraction is short of the next whole number.
    const auto brightness = [](T gr, T b) {
        const T sum = V::Add16(V::MultiplyAddBytes(gr, V::Set16(59 | 30 << 8)), V::MultiplyLow16(b, V::Set16(11)));
        return V::ShiftRight16By6(V::MultiplyHigh16(sum, V::Set16(short(41944))));
    };
    const T zero = V::Zero();
    int x = 0;
    for (; x + kPixels <= width; x += kPixels, row += 3 * kPixels) {
        const T v0 = V::Load(row, 0);
        const T v1 = V::Load(row, 1);
        const T v2 = V::Load(row, 2);
        const T b = gather(0, v0, v1, v2);
        const T g = gather(1, v0, v1, v2);
        const T r = gather(2, v0, v1, v2);

        // Unpacking and packing keep to their lanes as well.
        const T lo = brightness(V::UnpackLow8(g, r), V::UnpackLow8(b, zero));
        const T hi = brightness(V::UnpackHigh8(g, r), V::UnpackHigh8(b, zero));
        const T l = V::PackUnsigned16(lo, hi);

        // Byte masks of L > 20 and of L < 215, by unsigned comparison.
        const T above20 = V::Equal8(V::Max8(l, V::Set8(21)), l);
        const T below215 = V::Equal8(V::Min8(l, V::Set8(char(214))), l);
        const T blue = V::Sub8(l, V::And(above20, V::Set8(20)));
        const T green = V::Add8(l, V::And(V::And(above20, below215), V::Set8(40)));

        for (int k = 0; k < 3; ++k)
            V::Store(row, k, V::Or(V::Shuffle(blue, V::Mask(kMasks.ScatterBlue[k])),
                                   V::Shuffle(green, V::Mask(kMasks.ScatterGreen[k]))));
    }
    for (; x < width; ++x, row += 3)
        TonePixel(row);
}

} // namespace
} // namespace porumeka
