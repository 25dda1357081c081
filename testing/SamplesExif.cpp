#include "testing/Samples.h"

#include <algorithm>
#include <iterator>

namespace porumeka::samples {

namespace {

void PutOrdered16(Bytes& b, std::uint32_t v, bool bigEndian)
{
    if (bigEndian) {
        b.push_back(std::uint8_t(v >> 8));
        b.push_back(std::uint8_t(v));
    } else {
        Put16(b, v);
    }
}

void PutOrdered32(Bytes& b, std::uint32_t v, bool bigEndian)
{
    PutOrdered16(b, bigEndian ? v >> 16 : v & 0xFFFF, bigEndian);
    PutOrdered16(b, bigEndian ? v & 0xFFFF : v >> 16, bigEndian);
}

} // namespace

Bytes TiffBlock(bool bigEndian, const std::vector<ExifEntry>& entries, std::uint32_t nextIfd)
{
    Bytes b = bigEndian ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
    PutOrdered16(b, 42, bigEndian);
    PutOrdered32(b, 8, bigEndian);
    PutOrdered16(b, std::uint32_t(entries.size()), bigEndian);
    for (const ExifEntry& e : entries) {
        PutOrdered16(b, e.tag, bigEndian);
        PutOrdered16(b, e.type, bigEndian);
        PutOrdered32(b, e.count, bigEndian);
        if (e.type == 3) { // a SHORT fills the first half of the field
            PutOrdered16(b, e.value, bigEndian);
            PutOrdered16(b, 0, bigEndian);
        } else {
            PutOrdered32(b, e.value, bigEndian);
        }
    }
    PutOrdered32(b, nextIfd, bigEndian);
    return b;
}

Bytes OrientationTiff(int value, bool bigEndian)
{
    return TiffBlock(bigEndian, {{0x0112, 3, 1, std::uint32_t(value)}});
}

Bytes WithExifIdentifier(const Bytes& tiff)
{
    // Made at its full size and filled: gcc 12 takes an insert after the
    // six bytes for a write past their end (a false -Warray-bounds).
    Bytes b(6 + tiff.size());
    const std::uint8_t identifier[] = {'E', 'x', 'i', 'f', 0, 0};
    std::copy(std::begin(identifier), std::end(identifier), b.begin());
    std::copy(tiff.begin(), tiff.end(), b.begin() + 6);
    return b;
}

} // namespace porumeka::samples
