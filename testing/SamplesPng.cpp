/*
 * Builds PNG samples in memory, through libpng for ordinary pictures and by hand with zlib for
 * pictures whose rows are zero. EncodePng computes samples from a PngFile, packs them into rows
 * and collects libpng's output in a byte vector. PngOfZeroRows deflates a stream of zeros piece by
 * piece, so its memory use doesn't follow the picture's size, and wraps it in chunks with
 * AppendPngChunk. PngSamples runs EncodePng over colour types and bit depths, plain and
 * interlaced, then derives damaged files from one good one.
 */
#include "testing/Samples.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <png.h>
#include <zlib.h>

namespace porumeka::samples {

namespace {

// libpng requires an error function that doesn't return; aborting here lets EncodePng do without
// setjmp.
void AbortOnPngError(png_structp, png_const_charp text)
{
    std::fprintf(stderr, "sample PNG encoder: %s\n", text);
    std::abort();
}

// The io pointer is the `out` vector that EncodePng registers. libpng calls this many times per
// file, and appending keeps the pieces in order.
void AppendPngBytes(png_structp png, png_bytep data, std::size_t size)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

int PngChannels(int colourType)
{
    switch (colourType) {
    case kPngGray: case kPngPalette: return 1;
    case kPngGrayAlpha: return 2;
    case kPngRgb: return 3;
    default: return 4;
    }
}

} // namespace

Bytes EncodePng(const PngFile& f)
{
    const int channels = PngChannels(f.colourType);
    const bool hasAlpha = f.colourType == kPngGrayAlpha || f.colourType == kPngRgba;
    // The largest sample at the bit depth, 15 for 4 bits; it also serves as the mask when samples
    // are packed.
    const std::uint32_t top = (1u << f.bitDepth) - 1;
    const int entries = f.paletteSize > 0 ? f.paletteSize : 1 << f.bitDepth;
    // Used for the pixels and for the transparent colour alike, so a custom f.sample has to return
    // the same value each time for the same arguments.
    auto sample = [&](int x, int y, int c) -> std::uint32_t {
        if (f.sample)
            return f.sample(x, y, c);
        // The remainder keeps each index inside the palette, even one shorter than the bit depth
        // allows.
        if (f.colourType == kPngPalette)
            return std::uint32_t(NoisyRamp(x, y, 0)) % std::uint32_t(entries);
        if (hasAlpha && c == channels - 1) {
            // Both ends, their neighbours and some middle values: at 8 bits 0, 255, 85, 127, 254,
            // 1, 191.
            const std::uint32_t levels[] = {0, top, top / 3, top / 2, top - 1, 1, top * 3 / 4};
            return levels[std::size_t(x + 2 * y) % 7];
        }
        const std::uint32_t v = NoisyRamp(x, y, c);
        // At 16 bits, times 257 repeats the byte and the XOR alters just the low half: 0x12 at x =
        // 1, y = 0 becomes 0x1212, then 0x121F. So a reader that mixes up the two bytes gives a
        // different value. Lower depths keep the top bits: 200 at depth 2 is 200 >> 6 = 3.
        return f.bitDepth == 16 ? (v * 257) ^ (std::uint32_t(x * 13 + y * 7) & 0xFF) : v >> (8 - std::min(8, f.bitDepth));
    };

    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, AbortOnPngError, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, AppendPngBytes, nullptr);
    png_set_IHDR(png, info, png_uint_32(f.width), png_uint_32(f.height), f.bitDepth, f.colourType,
                 f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    if (f.colourType == kPngPalette) {
        // The channels wrap at 256, but the odd factors keep values distinct within each channel
        // for up to 256 entries.
        for (int i = 0; i < entries; ++i)
            palette.push_back({png_byte(i * 53 + 20), png_byte(i * 97 + 7), png_byte(i * 151 + 90)});
        png_set_PLTE(png, info, palette.data(), entries);
        if (!f.paletteAlpha.empty())
            png_set_tRNS(png, info, f.paletteAlpha.data(), int(f.paletteAlpha.size()), nullptr);
    } else if (f.transparentColour) {
        // Pixel (0, 0) supplies the colour, so at least one pixel matches it. Gray and red share
        // channel 0, and libpng takes the fields that fit the colour type.
        png_color_16 colour{};
        colour.gray = png_uint_16(sample(0, 0, 0));
        colour.red = colour.gray;
        if (channels >= 3) {
            colour.green = png_uint_16(sample(0, 0, 1));
            colour.blue = png_uint_16(sample(0, 0, 2));
        }
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    if (!f.exif.empty())
        png_set_eXIf_1(png, info, png_uint_32(f.exif.size()), const_cast<png_bytep>(f.exif.data()));
    if (!f.iccProfile.empty())
        png_set_iCCP(png, info, "profile", PNG_COMPRESSION_TYPE_BASE, f.iccProfile.data(),
                     png_uint_32(f.iccProfile.size()));
    // Writes the chunks that go before the image data, so the palette, transparency, Exif and
    // profile must be set by now.
    png_write_info(png, info);

    const std::size_t bits = std::size_t(channels) * std::size_t(f.bitDepth);
    // The size rounds up to whole bytes, plus one spare, and starts at zero because samples are
    // ORed in below. The whole picture is held since interlacing goes over the rows several times.
    std::vector<std::vector<png_byte>> rows(std::size_t(f.height),
                                            std::vector<png_byte>((std::size_t(f.width) * bits + 7) / 8 + 1));
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            for (int c = 0; c < channels; ++c) {
                const std::uint32_t v = sample(x, y, c);
                const std::size_t bit = std::size_t(x * channels + c) * std::size_t(f.bitDepth);
                png_byte* row = rows[std::size_t(y)].data();
                if (f.bitDepth == 16) {
                    row[bit / 8] = png_byte(v >> 8);
                    row[bit / 8 + 1] = png_byte(v);
                } else {
                    // Samples fill a byte from its high bits down: at depth 2 the sample at bit 2
                    // is shifted by 8 - 2 - 2 = 4. Masking with top keeps an oversized value out
                    // of its neighbours.
                    const unsigned shift = unsigned(8 - f.bitDepth) - unsigned(bit % 8);
                    row[bit / 8] = png_byte(row[bit / 8] | (v & top) << shift);
                }
            }
    std::vector<png_bytep> pointers;
    for (auto& row : rows)
        pointers.push_back(row.data());
    // Makes the interlace passes itself when the header asks for them.
    png_write_image(png, pointers.data());
    // libpng would write the eXIf chunk again after the image data.
    png_free_data(png, info, PNG_FREE_EXIF, -1);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

namespace {

void PutBig32(Bytes& b, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(std::uint8_t(v >> shift));
}

// The length counts only the data, while the checksum covers type and data; start is therefore
// taken after the length is written. `type` must have four characters.
void AppendPngChunk(Bytes& png, const char* type, const Bytes& data)
{
    PutBig32(png, std::uint32_t(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    PutBig32(png, std::uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))));
}

} // namespace

Bytes PngOfZeroRows(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType, bool interlaced)
{
    const std::uint64_t bitsPerPixel = std::uint64_t(PngChannels(colourType)) * std::uint64_t(bitDepth);
    // One filter byte plus the pixels rounded up to bytes: 10 pixels of 1 bit take 1 + 2 = 3. An
    // empty row has no filter byte either.
    auto rowBytes = [&](std::uint64_t w) { return w == 0 ? 0 : 1 + (w * bitsPerPixel + 7) / 8; };
    std::uint64_t raw = 0;
    if (!interlaced) {
        raw = rowBytes(width) * height;
    } else {
        // Adam7: each pass's first column and row, and its steps.
        const std::uint32_t x0[] = {0, 4, 0, 2, 0, 1, 0}, dx[] = {8, 8, 4, 4, 2, 2, 1};
        const std::uint32_t y0[] = {0, 0, 4, 0, 2, 0, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
        for (int p = 0; p < 7; ++p) {
            // Rounds up the number of columns the pass reaches: width 5 gives the second pass (5 -
            // 4 + 7) / 8 = 1, and width 4 gives it none.
            const std::uint64_t w = width > x0[p] ? (width - x0[p] + dx[p] - 1) / dx[p] : 0;
            const std::uint64_t h = height > y0[p] ? (height - y0[p] + dy[p] - 1) / dy[p] : 0;
            raw += w == 0 ? 0 : rowBytes(w) * h;
        }
    }
    Bytes idat;
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    const Bytes zeros(1 << 20);
    Bytes out(1 << 16);
    // Feeds zeros in pieces of at most 1 MiB. For 3 MiB + 1 bytes, three pieces go in with
    // Z_NO_FLUSH and the last byte with Z_FINISH. Zero bytes mean filter type "none" as well as
    // zero pixels.
    for (std::uint64_t left = raw;;) {
        const std::size_t piece = std::size_t(std::min<std::uint64_t>(left, zeros.size()));
        z.next_in = const_cast<Bytef*>(zeros.data());
        z.avail_in = uInt(piece);
        left -= piece;
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int status;
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            status = deflate(&z, flush);
            idat.insert(idat.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
        if (left == 0)
            break;
    }
    deflateEnd(&z);

    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutBig32(header, width);
    PutBig32(header, height);
    // The two zeros are the compression and filter methods; the last byte is 1 for Adam7.
    header.insert(header.end(), {std::uint8_t(bitDepth), std::uint8_t(colourType), 0, 0, std::uint8_t(interlaced)});
    AppendPngChunk(png, "IHDR", header);
    // One entry is enough, as each pixel has index 0.
    if (colourType == kPngPalette)
        AppendPngChunk(png, "PLTE", {10, 20, 30});
    AppendPngChunk(png, "IDAT", idat);
    AppendPngChunk(png, "IEND", {});
    return png;
}

Bytes WithPngSize(Bytes png, std::uint32_t width, std::uint32_t height)
{
    // The IHDR chunk comes first: its data at 16, its checksum over the
    // type and data from 12 to 29.
    Bytes size;
    PutBig32(size, width);
    PutBig32(size, height);
    png = Patched(std::move(png), 16, size);
    Bytes crc;
    // Computed after the new size is in place; with the old checksum a reader could reject the
    // header before looking at the size.
    PutBig32(crc, std::uint32_t(crc32(0, png.data() + 12, 17)));
    return Patched(std::move(png), 29, crc);
}

std::vector<Sample> PngSamples()
{
    std::vector<Sample> s;
    // Takes the description by value, so setting interlaced doesn't reach the caller's copy.
    auto add = [&](const std::string& name, PngFile f) {
        s.push_back({name, EncodePng(f)});
        f.interlaced = true;
        s.push_back({name + "-interlaced", EncodePng(f)});
    };
    for (int depth : {1, 2, 4, 8, 16}) {
        PngFile f;
        f.colourType = kPngGray;
        f.bitDepth = depth;
        add("gray-" + std::to_string(depth), f);
        if (depth >= 8) {
            f.transparentColour = true;
            add("gray-" + std::to_string(depth) + "-trns", f);
            // Cleared because PNG forbids tRNS for the types with an alpha channel that follow.
            f.transparentColour = false;
            for (int type : {kPngGrayAlpha, kPngRgb, kPngRgba}) {
                f.colourType = type;
                add(std::string(type == kPngGrayAlpha ? "gray-alpha-" : type == kPngRgb ? "rgb-" : "rgba-") +
                        std::to_string(depth),
                    f);
            }
            // The loop above leaves the type at RGBA.
            f.colourType = kPngRgb;
            f.transparentColour = true;
            add("rgb-" + std::to_string(depth) + "-trns", f);
        }
        if (depth <= 8) {
            PngFile p;
            p.colourType = kPngPalette;
            p.bitDepth = depth;
            add("palette-" + std::to_string(depth), p);
            // One entry fewer than the depth can index, such as 3 at depth 2, but 2 at depth 1. Up
            // to five entries get alpha 0, 60, 120, 180, 240; PNG treats those past the list as
            // opaque.
            p.paletteSize = (1 << depth) > 2 ? (1 << depth) - 1 : 2;
            for (int i = 0; i < p.paletteSize && i < 5; ++i)
                p.paletteAlpha.push_back(png_byte(i * 60));
            add("palette-" + std::to_string(depth) + "-trns", p);
        }
    }
    PngFile one;
    one.width = one.height = 1;
    s.push_back({"rgb-1x1", EncodePng(one)});
    PngFile wide;
    wide.width = 37;
    wide.height = 3;
    wide.colourType = kPngRgba;
    s.push_back({"rgba-37x3", EncodePng(wide)});
    PngFile exif;
    exif.exif = OrientationTiff(6, false);
    s.push_back({"rgb-exif-6-ii", EncodePng(exif)});
    exif.exif = OrientationTiff(8, true);
    s.push_back({"rgb-exif-8-mm", EncodePng(exif)});
    // Byte order and the 42 are valid; the offset of the first directory points far past the end.
    exif.exif = {'M', 'M', 0, 42, 0xFF, 0xFF, 0xFF, 0xFF};
    s.push_back({"rgb-exif-damaged", EncodePng(exif)});

    // Damaged: cut in the image data and in the header, a wrong checksum
    // on the image data, a wrong signature.
    PngFile large;
    large.width = 40;
    large.height = 30;
    large.colourType = kPngRgba;
    const Bytes good = EncodePng(large);
    s.push_back({"rgba-cut-in-data", Truncated(good, good.size() * 2 / 3)});
    // 20 bytes end after the width, before the height.
    s.push_back({"rgba-cut-in-header", Truncated(good, 20)});
    Bytes badCrc = good;
    // The empty IEND chunk takes the last 12 bytes: length, type and checksum.
    badCrc[badCrc.size() - 12 - 1] ^= 0x01; // the last byte of the last IDAT's checksum
    s.push_back({"rgba-idat-checksum", badCrc});
    Bytes badSignature = good;
    badSignature[1] = 'Q';
    s.push_back({"rgba-bad-signature", badSignature});
    return s;
}

} // namespace porumeka::samples
