#include "tools/frameart/Codecs.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace porumeka {
namespace frameart {

namespace {

void Put16(TBytes& out, unsigned v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void Put32(TBytes& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

void Put32BigEndian(TBytes& out, std::uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

std::uint32_t Get16(const TBytes& in, std::size_t at) { return std::uint32_t(in[at]) | std::uint32_t(in[at + 1]) << 8; }
std::uint32_t Get32(const TBytes& in, std::size_t at) { return Get16(in, at) | Get16(in, at + 2) << 16; }

constexpr std::uint32_t kPixelsPerMetre = 3780; // 96 dots per inch

TBytes BmpHeaders(int width, int height, int bits, std::uint32_t colours)
{
    const std::uint32_t stride = (std::uint32_t(width) * std::uint32_t(bits) + 31) / 32 * 4;
    const std::uint32_t imageBytes = stride * std::uint32_t(height);
    const std::uint32_t offset = 14 + 40 + 4 * colours;
    TBytes out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, offset + imageBytes);
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, 40);
    Put32(out, std::uint32_t(width));
    Put32(out, std::uint32_t(height)); // positive: bottom-up
    Put16(out, 1);
    Put16(out, unsigned(bits));
    Put32(out, 0); // BI_RGB
    Put32(out, imageBytes);
    Put32(out, kPixelsPerMetre);
    Put32(out, kPixelsPerMetre);
    Put32(out, colours);
    Put32(out, 0);
    return out;
}

} // namespace

TBytes EncodeBmp24(const TRaster& picture)
{
    TBytes out = BmpHeaders(picture.Width(), picture.Height(), 24, 0);
    const std::size_t pad = (4 - std::size_t(picture.Width()) * 3 % 4) % 4;
    for (int y = picture.Height() - 1; y >= 0; --y) {
        for (int x = 0; x < picture.Width(); ++x) {
            const TPixel& p = picture.At(x, y);
            out.push_back(p.b);
            out.push_back(p.g);
            out.push_back(p.r);
        }
        out.insert(out.end(), pad, 0);
    }
    return out;
}

namespace {

// One icon picture as an icon file stores it: a BITMAPINFOHEADER of twice
// the height, the BGRA rows bottom-up, then the AND mask (zero: opaque).
TBytes IconDib(const TRaster& picture)
{
    const int w = picture.Width(), h = picture.Height();
    const std::size_t maskRow = (std::size_t(w) + 31) / 32 * 4;
    TBytes out;
    Put32(out, 40);
    Put32(out, std::uint32_t(w));
    Put32(out, std::uint32_t(2 * h));
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, 0);
    Put32(out, std::uint32_t(std::size_t(w) * std::size_t(h) * 4 + maskRow * std::size_t(h)));
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) {
            const TPixel& p = picture.At(x, y);
            out.insert(out.end(), {p.b, p.g, p.r, p.a});
        }
    out.insert(out.end(), maskRow * std::size_t(h), 0);
    return out;
}

} // namespace

TBytes EncodeIco(const std::vector<TRaster>& pictures)
{
    std::vector<TBytes> images;
    for (const TRaster& picture : pictures)
        images.push_back(picture.Width() > 64 ? EncodePng(picture) : IconDib(picture));
    TBytes out;
    Put16(out, 0);
    Put16(out, 1); // an icon
    Put16(out, unsigned(images.size()));
    std::uint32_t offset = std::uint32_t(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int w = pictures[i].Width(), h = pictures[i].Height();
        out.push_back(std::uint8_t(w >= 256 ? 0 : w)); // 0 stands for 256
        out.push_back(std::uint8_t(h >= 256 ? 0 : h));
        out.push_back(0); // no palette
        out.push_back(0);
        Put16(out, 1);  // planes
        Put16(out, 32); // bits per pixel
        Put32(out, std::uint32_t(images[i].size()));
        Put32(out, offset);
        offset += std::uint32_t(images[i].size());
    }
    for (const TBytes& image : images)
        out.insert(out.end(), image.begin(), image.end());
    return out;
}

TBytes EncodeBmp8(int width, int height, const std::vector<TPixel>& palette,
                  const std::vector<std::uint8_t>& indices)
{
    if (palette.size() > 256 || indices.size() != std::size_t(width) * std::size_t(height))
        throw std::runtime_error("8-bit BMP: bad palette or index count");
    TBytes out = BmpHeaders(width, height, 8, 256);
    for (std::size_t i = 0; i < 256; ++i) {
        const TPixel p = i < palette.size() ? palette[i] : TPixel{0, 0, 0, 0};
        out.push_back(p.b);
        out.push_back(p.g);
        out.push_back(p.r);
        out.push_back(0);
    }
    const std::size_t pad = (4 - std::size_t(width) % 4) % 4;
    for (int y = height - 1; y >= 0; --y) {
        const std::uint8_t* row = indices.data() + std::size_t(y) * std::size_t(width);
        out.insert(out.end(), row, row + width);
        out.insert(out.end(), pad, 0);
    }
    return out;
}

TRaster DecodeBmp(const TBytes& file, int* bitsPerPixel, int* paletteSize)
{
    auto fail = [](const char* why) { throw std::runtime_error(std::string("BMP read-back: ") + why); };
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M')
        fail("no BMP signature");
    if (Get32(file, 2) != file.size())
        fail("file size field disagrees with the file");
    if (Get32(file, 14) != 40)
        fail("info header is not 40 bytes");
    const int width = int(Get32(file, 18));
    const int height = int(Get32(file, 22));
    const int bits = int(Get16(file, 28));
    if (width <= 0 || height <= 0 || Get16(file, 26) != 1 || Get32(file, 30) != 0)
        fail("unexpected size, planes or compression");
    if (bits != 24 && bits != 8)
        fail("unexpected depth");
    const std::uint32_t colours = Get32(file, 46);
    if ((bits == 24 && colours != 0) || (bits == 8 && colours != 256))
        fail("unexpected colour table");
    const std::size_t offset = Get32(file, 10);
    if (offset != 54 + 4 * std::size_t(colours))
        fail("pixels do not follow the headers");
    const std::size_t stride = (std::size_t(width) * std::size_t(bits) + 31) / 32 * 4;
    if (Get32(file, 34) != stride * std::size_t(height) || file.size() != offset + stride * std::size_t(height))
        fail("image size disagrees with the dimensions");
    TRaster picture(width, height);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = file.data() + offset + stride * std::size_t(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            TPixel& p = picture.At(x, y);
            if (bits == 24) {
                p = {row[3 * x + 2], row[3 * x + 1], row[3 * x], 255};
            } else {
                const std::uint8_t* q = file.data() + 54 + 4 * std::size_t(row[x]);
                p = {q[2], q[1], q[0], 255};
            }
        }
        for (std::size_t i = std::size_t(width) * std::size_t(bits) / 8; i < stride; ++i)
            if (row[i] != 0)
                fail("row padding is not zero");
    }
    if (bitsPerPixel)
        *bitsPerPixel = bits;
    if (paletteSize)
        *paletteSize = int(colours);
    return picture;
}

// ---- deflate ---------------------------------------------------------------

namespace {

class TBitWriter {
public:
    explicit TBitWriter(TBytes& out) : out_(out) {}
    // `count` bits of `value`, least significant first (deflate's order for
    // everything except Huffman codes).
    void Bits(std::uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i) {
            acc_ |= ((value >> i) & 1u) << used_;
            if (++used_ == 8)
                Flush();
        }
    }
    // A Huffman code, most significant bit first.
    void Code(std::uint32_t code, int length)
    {
        for (int i = length - 1; i >= 0; --i)
            Bits((code >> i) & 1u, 1);
    }
    void Finish()
    {
        if (used_ > 0)
            Flush();
    }

private:
    void Flush()
    {
        out_.push_back(std::uint8_t(acc_));
        acc_ = 0;
        used_ = 0;
    }
    TBytes& out_;
    std::uint32_t acc_ = 0;
    int used_ = 0;
};

void FixedLiteral(TBitWriter& w, int symbol)
{
    if (symbol < 144)
        w.Code(0x30u + unsigned(symbol), 8);
    else if (symbol < 256)
        w.Code(0x190u + unsigned(symbol - 144), 9);
    else if (symbol < 280)
        w.Code(unsigned(symbol - 256), 7);
    else
        w.Code(0xC0u + unsigned(symbol - 280), 8);
}

constexpr std::array<int, 29> kLengthBase = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27,
                                              31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<int, 30> kDistBase = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129,
                                            193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097,
                                            6145, 8193, 12289, 16385, 24577};
constexpr std::array<int, 30> kDistExtra = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

void FixedMatch(TBitWriter& w, int length, int distance)
{
    int li = 28;
    while (kLengthBase[std::size_t(li)] > length)
        --li;
    FixedLiteral(w, 257 + li);
    w.Bits(std::uint32_t(length - kLengthBase[std::size_t(li)]), kLengthExtra[std::size_t(li)]);
    int di = 29;
    while (kDistBase[std::size_t(di)] > distance)
        --di;
    w.Code(std::uint32_t(di), 5);
    w.Bits(std::uint32_t(distance - kDistBase[std::size_t(di)]), kDistExtra[std::size_t(di)]);
}

} // namespace

std::uint32_t Adler32(const TBytes& data)
{
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : data) {
        a = (a + byte) % 65521u;
        b = (b + a) % 65521u;
    }
    return b << 16 | a;
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

TBytes ZlibCompress(const TBytes& data)
{
    TBytes out = {0x78, 0x01};
    TBitWriter w(out);
    w.Bits(1, 1); // the only block is the final one
    w.Bits(1, 2); // fixed Huffman codes

    // Greedy LZ77 over hash chains of three-byte prefixes.
    constexpr int kWindow = 32768, kMinMatch = 3, kMaxMatch = 258, kMaxChain = 128;
    constexpr std::size_t kHashSize = 1u << 15;
    std::vector<int> head(kHashSize, -1), previous(data.size(), -1);
    auto hash = [&](std::size_t i) {
        return ((std::size_t(data[i]) << 10) ^ (std::size_t(data[i + 1]) << 5) ^ data[i + 2]) & (kHashSize - 1);
    };
    auto insert = [&](std::size_t i) {
        if (i + 2 < data.size()) {
            const std::size_t h = hash(i);
            previous[i] = head[h];
            head[h] = int(i);
        }
    };
    std::size_t i = 0;
    while (i < data.size()) {
        int bestLength = 0, bestDistance = 0;
        if (i + 2 < data.size()) {
            const int limit = int(std::min<std::size_t>(kMaxMatch, data.size() - i));
            int chain = 0;
            for (int j = head[hash(i)]; j >= 0 && int(i) - j <= kWindow && chain < kMaxChain; j = previous[std::size_t(j)], ++chain) {
                int length = 0;
                while (length < limit && data[std::size_t(j) + std::size_t(length)] == data[i + std::size_t(length)])
                    ++length;
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = int(i) - j;
                    if (length == limit)
                        break;
                }
            }
        }
        if (bestLength >= kMinMatch) {
            FixedMatch(w, bestLength, bestDistance);
            for (int k = 0; k < bestLength; ++k)
                insert(i + std::size_t(k));
            i += std::size_t(bestLength);
        } else {
            FixedLiteral(w, data[i]);
            insert(i);
            ++i;
        }
    }
    FixedLiteral(w, 256);
    w.Finish();
    Put32BigEndian(out, Adler32(data));
    return out;
}

// ---- PNG -------------------------------------------------------------------

namespace {

void PngChunk(TBytes& out, const char type[4], const TBytes& body)
{
    Put32BigEndian(out, std::uint32_t(body.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    Put32BigEndian(out, Crc32(out.data() + start, out.size() - start));
}

int Paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

} // namespace

TBytes EncodePng(const TRaster& picture)
{
    bool opaque = true;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            opaque = opaque && picture.At(x, y).a == 255;
    const int channels = opaque ? 3 : 4;
    const std::size_t rowBytes = std::size_t(picture.Width()) * std::size_t(channels);

    // Each row takes the filter whose output has the smallest sum of
    // magnitudes, the usual heuristic.
    TBytes raw;
    TBytes previous(rowBytes, 0), current(rowBytes);
    for (int y = 0; y < picture.Height(); ++y) {
        for (int x = 0; x < picture.Width(); ++x) {
            const TPixel& p = picture.At(x, y);
            const std::uint8_t v[4] = {p.r, p.g, p.b, p.a};
            for (int c = 0; c < channels; ++c)
                current[std::size_t(x) * std::size_t(channels) + std::size_t(c)] = v[c];
        }
        TBytes best;
        long bestCost = -1;
        for (int filter = 0; filter < 5; ++filter) {
            TBytes line(rowBytes + 1);
            line[0] = std::uint8_t(filter);
            long cost = 0;
            for (std::size_t k = 0; k < rowBytes; ++k) {
                const int a = k >= std::size_t(channels) ? current[k - std::size_t(channels)] : 0;
                const int b = previous[k];
                const int c = k >= std::size_t(channels) ? previous[k - std::size_t(channels)] : 0;
                const int predicted = filter == 0 ? 0 : filter == 1 ? a : filter == 2 ? b
                                    : filter == 3 ? (a + b) / 2 : Paeth(a, b, c);
                const std::uint8_t out = std::uint8_t(current[k] - predicted);
                line[k + 1] = out;
                cost += out < 128 ? out : 256 - out;
            }
            if (bestCost < 0 || cost < bestCost) {
                bestCost = cost;
                best = std::move(line);
            }
        }
        raw.insert(raw.end(), best.begin(), best.end());
        previous.swap(current);
    }

    TBytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    TBytes header;
    Put32BigEndian(header, std::uint32_t(picture.Width()));
    Put32BigEndian(header, std::uint32_t(picture.Height()));
    header.push_back(8);                       // bits per channel
    header.push_back(opaque ? 2 : 6);          // RGB or RGBA
    header.insert(header.end(), {0, 0, 0});    // deflate, adaptive filters, no interlace
    PngChunk(out, "IHDR", header);
    PngChunk(out, "IDAT", ZlibCompress(raw));
    PngChunk(out, "IEND", {});
    return out;
}

void WriteFile(const std::string& path, const TBytes& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!file.flush())
        throw std::runtime_error("cannot write " + path);
}

TBytes ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    return TBytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace frameart
} // namespace porumeka
