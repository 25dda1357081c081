/*
 * Holds the byte-level helpers for building sample files and for damaging copies of them.
 */
#include "testing/Samples.h"

#include <algorithm>

namespace porumeka::samples {

void Put16(Bytes& b, std::uint32_t v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}

void Put32(Bytes& b, std::uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

std::uint8_t NoisyRamp(int x, int y, int c)
{
    // The shift keeps the product's top five bits, so the noise is 0 to 31.
    const unsigned noise = (unsigned(x * 31 + y * 17 + c * 13) * 2654435761u) >> 27;
    const unsigned edge = ((x / 5 + y / 3) & 1) ? 60 : 0;
    return std::uint8_t(unsigned(x * 7 + y * 3 + c * 85) + noise + edge);
}

Bytes Truncated(const Bytes& bytes, std::size_t size)
{
    return Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min(size, bytes.size())));
}

Bytes Patched(Bytes bytes, std::size_t at, const Bytes& with)
{
    // Ten bytes patched at 8 with four grow to twelve; a gap before `at` is filled with zeros.
    if (bytes.size() < at + with.size())
        bytes.resize(at + with.size());
    std::copy(with.begin(), with.end(), bytes.begin() + std::ptrdiff_t(at));
    return bytes;
}

} // namespace porumeka::samples
