#include "testing/Samples.h"

#include <algorithm>
#include <cstdio> // jpeglib.h needs FILE and size_t declared first
#include <cstdlib>
#include <stdexcept>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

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

// ---- BMP ---------------------------------------------------------------------

std::size_t BmpFile::PaletteOffset() const
{
    const bool masksAfter = infoSize != 12 && infoSize < 52;
    return MasksOffset() + (masksAfter ? masks.size() * 4 : 0);
}

Bytes BmpFile::Build() const
{
    Bytes b = {'B', 'M'};
    Put32(b, std::uint32_t(PixelsOffset() + pixels.size()));
    Put32(b, 0);
    Put32(b, pixelOffset ? *pixelOffset : std::uint32_t(PixelsOffset()));
    Put32(b, infoSize);
    if (infoSize == 12) {
        Put16(b, std::uint16_t(width));
        Put16(b, std::uint16_t(height));
        Put16(b, planes);
        Put16(b, bitCount);
    } else {
        Put32(b, std::uint32_t(width));
        Put32(b, std::uint32_t(height));
        Put16(b, planes);
        Put16(b, bitCount);
        Put32(b, compression);
        Put32(b, std::uint32_t(pixels.size()));
        Put32(b, 2835); // 72 dots per inch, both ways
        Put32(b, 2835);
        Put32(b, coloursUsed);
        Put32(b, 0);
        if (infoSize >= 52)
            for (int i = 0; i < 3; ++i)
                Put32(b, i < int(masks.size()) ? masks[std::size_t(i)] : 0);
        // The larger headers' other fields (alpha mask, colour space, end
        // points, gamma, profile) mean nothing to the reader.
        const std::uint32_t written = infoSize <= kLargestWrittenHeader ? infoSize : kLargestHeader;
        while (b.size() < 14 + std::size_t(written))
            b.push_back(unusedFill);
        if (infoSize < 52)
            for (std::uint32_t m : masks)
                Put32(b, m);
    }
    b.insert(b.end(), palette.begin(), palette.end());
    b.insert(b.end(), gap.begin(), gap.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

Bytes BmpColourTable(const std::vector<std::uint32_t>& colours, int entrySize, std::uint8_t reserved)
{
    Bytes b;
    for (std::uint32_t c : colours) {
        b.push_back(std::uint8_t(c));
        b.push_back(std::uint8_t(c >> 8));
        b.push_back(std::uint8_t(c >> 16));
        if (entrySize == 4)
            b.push_back(reserved);
    }
    return b;
}

Bytes BmpPalette(int count, int entrySize)
{
    std::vector<std::uint32_t> colours;
    for (int i = 0; i < count; ++i)
        colours.push_back(std::uint32_t(std::uint8_t(0xFF - i)) << 16 | std::uint32_t(std::uint8_t(0x80 ^ (i * 5))) << 8 |
                          std::uint8_t(i * 37 + 11));
    return BmpColourTable(colours, entrySize);
}

Bytes BmpRows(int width, int height, int bitCount)
{
    const std::size_t stride = (std::size_t(width) * std::size_t(bitCount) + 31) / 32 * 4;
    Bytes b(stride * std::size_t(height));
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = std::uint8_t(i * 29 + i / stride * 7);
    return b;
}

namespace {

BmpFile Uncompressed(std::uint32_t infoSize, int bitCount, int width = 7, int height = 5)
{
    BmpFile f;
    f.infoSize = infoSize;
    f.width = width;
    f.height = height;
    f.bitCount = std::uint16_t(bitCount);
    if (bitCount <= 8)
        f.palette = BmpPalette(1 << bitCount, infoSize == 12 ? 3 : 4);
    f.pixels = BmpRows(width, height, bitCount);
    return f;
}

BmpFile Bitfields(std::uint32_t infoSize, int bitCount, std::vector<std::uint32_t> masks)
{
    BmpFile f = Uncompressed(infoSize, bitCount);
    f.compression = kBiBitfields;
    f.masks = std::move(masks);
    return f;
}

BmpFile RunLength(int bitCount, int width, int height, Bytes data)
{
    BmpFile f;
    f.width = width;
    f.height = height;
    f.bitCount = std::uint16_t(bitCount);
    f.compression = bitCount == 8 ? kBiRle8 : kBiRle4;
    f.palette = BmpPalette(1 << bitCount);
    f.pixels = std::move(data);
    return f;
}

} // namespace

std::vector<Sample> BmpSamples()
{
    std::vector<Sample> s;
    for (int bits : {1, 4, 8, 24})
        s.push_back({"os2-" + std::to_string(bits) + "bit", Uncompressed(12, bits).Build()});
    for (int bits : {1, 4, 8, 16, 24, 32})
        s.push_back({"win-" + std::to_string(bits) + "bit", Uncompressed(40, bits).Build()});
    for (std::uint32_t size : {56u, 108u, 124u})
        s.push_back({"v" + std::to_string(size) + "-24bit", Uncompressed(size, 24, 5, 3).Build()});

    BmpFile partial = Uncompressed(40, 8);
    partial.coloursUsed = 6;
    partial.palette = BmpPalette(6);
    s.push_back({"win-8bit-6-colours", partial.Build()});
    BmpFile tooMany = Uncompressed(40, 4);
    tooMany.coloursUsed = 300; // more than the depth has: the full table
    s.push_back({"win-4bit-colour-count-too-large", tooMany.Build()});

    s.push_back({"bitfields-16bit-565", Bitfields(40, 16, {0xF800, 0x07E0, 0x001F}).Build()});
    s.push_back({"bitfields-16bit-444", Bitfields(40, 16, {0x0F00, 0x00F0, 0x000F}).Build()});
    s.push_back({"bitfields-32bit-888", Bitfields(40, 32, {0xFF0000, 0x00FF00, 0x0000FF}).Build()});
    s.push_back({"bitfields-32bit-10bit", Bitfields(40, 32, {0x3FF00000, 0x000FFC00, 0x000003FF}).Build()});
    s.push_back({"bitfields-32bit-gaps", Bitfields(40, 32, {0xF00F0000, 0x0000F0F0, 0}).Build()});
    s.push_back({"v56-bitfields-16bit", Bitfields(56, 16, {0x7C00, 0x03E0, 0x001F}).Build()});
    s.push_back({"v124-bitfields-32bit", Bitfields(124, 32, {0x000000FF, 0x0000FF00, 0x00FF0000}).Build()});
    BmpFile v5rgb = Uncompressed(124, 16);
    v5rgb.masks = {0xF800, 0x07E0, 0x001F}; // ignored without BI_BITFIELDS
    s.push_back({"v124-16bit-masks-unused", v5rgb.Build()});

    for (int bits : {8, 24}) {
        BmpFile topDown = Uncompressed(40, bits);
        topDown.height = -topDown.height;
        s.push_back({"win-" + std::to_string(bits) + "bit-top-down", topDown.Build()});
    }
    BmpFile zeroOffset = Uncompressed(40, 4);
    zeroOffset.pixelOffset = 0;
    s.push_back({"win-4bit-offset-0", zeroOffset.Build()});
    BmpFile intoTable = Uncompressed(40, 8);
    intoTable.pixelOffset = std::uint32_t(intoTable.PaletteOffset() + 64);
    s.push_back({"win-8bit-offset-inside-table", intoTable.Build()});
    // The gap counted in the image size, as some writers do.
    BmpFile gap = Uncompressed(40, 24);
    gap.pixelOffset = std::uint32_t(gap.PixelsOffset() + 10);
    gap.pixels.insert(gap.pixels.begin(), 10, 0xEE);
    s.push_back({"win-24bit-gap-before-pixels", gap.Build()});

    // Run-length data: an encoded run, absolute runs of odd and even length,
    // a delta, line ends and the bitmap end.
    s.push_back({"rle8", RunLength(8, 9, 4,
                                   {0x03, 0x05, 0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x02, 0x07, 0x00, 0x00,
                                    0x00, 0x04, 0x09, 0x08, 0x07, 0x06, 0x00, 0x02, 0x02, 0x01, 0x02, 0x0A,
                                    0x00, 0x00, 0x09, 0x01, 0x00, 0x01})
                             .Build()});
    s.push_back({"rle4", RunLength(4, 9, 4,
                                   {0x05, 0x12, 0x00, 0x03, 0x34, 0x50, 0x00, 0x00, 0x00, 0x04, 0x67, 0x89,
                                    0x00, 0x02, 0x03, 0x01, 0x04, 0xAB, 0x00, 0x00, 0x09, 0xCD, 0x00, 0x01})
                             .Build()});
    BmpFile rleTopDown = RunLength(8, 4, -3, {0x04, 0x01, 0x00, 0x00, 0x02, 0x02, 0x00, 0x01});
    s.push_back({"rle8-top-down", rleTopDown.Build()});
    // Damaged run-length data: runs past the right edge, deltas past the
    // last row, an absolute run longer than the data, no bitmap end.
    s.push_back({"rle8-overruns", RunLength(8, 4, 3,
                                            {0xFF, 0x01, 0x00, 0x02, 0xFF, 0x00, 0x00, 0x10, 0x01, 0x02,
                                             0x00, 0x02, 0x00, 0xFF, 0x00, 0xFF, 0x01})
                                      .Build()});
    s.push_back({"rle4-overruns", RunLength(4, 3, 2, {0x09, 0x12, 0x00, 0x00, 0x00, 0xFE, 0x12}).Build()});

    s.push_back({"empty-file", {}});
    BmpFile zeroWidth = Uncompressed(40, 8);
    zeroWidth.width = 0;
    zeroWidth.pixels.clear();
    s.push_back({"win-8bit-zero-width", zeroWidth.Build()});
    s.push_back({"win-24bit-pixels-cut", Truncated(Uncompressed(40, 24).Build(), 70)});
    s.push_back({"win-8bit-table-cut", Truncated(Uncompressed(40, 8).Build(), 200)});
    return s;
}

// ---- JPEG --------------------------------------------------------------------

std::uint8_t NoisyRamp(int x, int y, int c)
{
    const unsigned noise = (unsigned(x * 31 + y * 17 + c * 13) * 2654435761u) >> 27;
    const unsigned edge = ((x / 5 + y / 3) & 1) ? 60 : 0;
    return std::uint8_t(x * 7 + y * 3 + c * 85 + noise + edge);
}

Bytes ExifOrientation(int orientation)
{
    return WithExifIdentifier(OrientationTiff(orientation, false));
}

namespace {

// The files are fixed, so an encoder error is a fault in the caller.
[[noreturn]] void AbortOnEncoderError(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    std::fprintf(stderr, "sample encoder: %s\n", text);
    std::abort();
}

// A gray progression of exactly `count` scans: the DC scan, then the 63 AC
// coefficients in bands of one, sent in successive-approximation steps
// spread as evenly as the count allows.
std::vector<jpeg_scan_info> GrayProgression(int count)
{
    std::vector<jpeg_scan_info> scans;
    scans.push_back({1, {0, 0, 0, 0}, 0, 0, 0, 0});
    const int acScans = count - 1;
    for (int k = 1; k <= 63; ++k) {
        const int steps = acScans / 63 + (k <= acScans % 63 ? 1 : 0);
        for (int s = steps - 1; s >= 0; --s)
            scans.push_back({1, {0, 0, 0, 0}, k, k, s == steps - 1 ? 0 : s + 1, s});
    }
    return scans;
}

struct Encoder {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    Encoder()
    {
        cinfo.err = jpeg_std_error(&err);
        err.error_exit = AbortOnEncoderError;
        jpeg_create_compress(&cinfo);
    }
    ~Encoder()
    {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
    }
};

} // namespace

Bytes EncodeJpeg(const JpegFile& f)
{
    Encoder e;
    j_compress_ptr cinfo = &e.cinfo;
    jpeg_mem_dest(cinfo, &e.buffer, &e.size);
    cinfo->image_width = JDIMENSION(f.width);
    cinfo->image_height = JDIMENSION(f.height);
    cinfo->input_components = f.components;
    cinfo->in_color_space = J_COLOR_SPACE(f.input);
    jpeg_set_defaults(cinfo);
    if (f.stored != kJcsUnknown)
        jpeg_set_colorspace(cinfo, J_COLOR_SPACE(f.stored));
    cinfo->write_Adobe_marker = cinfo->write_Adobe_marker && f.adobeMarker;
    cinfo->write_JFIF_header = cinfo->write_JFIF_header && f.jfifMarker;
    jpeg_set_quality(cinfo, f.quality, TRUE);
    for (std::size_t i = 0; i < f.sampling.size() && int(i) < cinfo->num_components; ++i) {
        cinfo->comp_info[i].h_samp_factor = f.sampling[i].first;
        cinfo->comp_info[i].v_samp_factor = f.sampling[i].second;
    }
    cinfo->arith_code = f.arithmetic ? TRUE : FALSE;
    cinfo->optimize_coding = f.optimize ? TRUE : FALSE;
    cinfo->restart_in_rows = f.restartRows;
    std::vector<jpeg_scan_info> scans;
    if (f.grayScans > 0) {
        scans = GrayProgression(f.grayScans);
        cinfo->scan_info = scans.data();
        cinfo->num_scans = int(scans.size());
    } else if (f.progressive) {
        jpeg_simple_progression(cinfo);
    }
    jpeg_start_compress(cinfo, TRUE);
    for (const auto& marker : f.markers)
        jpeg_write_marker(cinfo, marker.first, marker.second.data(), unsigned(marker.second.size()));
    const std::size_t rowSize = std::size_t(f.width) * std::size_t(f.components);
    if (!f.rows.empty() && f.rows.size() != rowSize * std::size_t(f.height)) {
        std::fprintf(stderr, "sample encoder: %zu bytes of rows for %d x %d x %d\n", f.rows.size(), f.width,
                     f.height, f.components);
        std::abort();
    }
    std::vector<JSAMPLE> row(rowSize);
    while (cinfo->next_scanline < cinfo->image_height) {
        const int y = int(cinfo->next_scanline);
        JSAMPROW rows[1] = {row.data()};
        if (!f.rows.empty()) {
            rows[0] = const_cast<JSAMPROW>(f.rows.data() + std::size_t(y) * rowSize);
        } else {
            for (int x = 0; x < f.width; ++x)
                for (int c = 0; c < f.components; ++c)
                    row[std::size_t(x) * std::size_t(f.components) + std::size_t(c)] =
                        f.pixel ? f.pixel(x, y, c) : NoisyRamp(x, y, c);
        }
        jpeg_write_scanlines(cinfo, rows, 1);
    }
    jpeg_finish_compress(cinfo);
    return Bytes(e.buffer, e.buffer + e.size);
}

std::size_t JpegMarkerOffset(const Bytes& jpeg, std::uint8_t code)
{
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != code) {
        if (jpeg[at + 1] == 0xDA) // the scan's data follows: no more headers
            return jpeg.size();
        at += 2 + (std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    }
    return at + 4 <= jpeg.size() ? at : jpeg.size();
}

std::size_t JpegScanCount(const Bytes& jpeg)
{
    // Marker segments are stepped over by their length; between them, in
    // the entropy-coded data, 0xFF is followed by a stuffed 0x00, a fill
    // byte or a restart marker.
    std::size_t scans = 0;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size()) {
        const std::uint8_t code = jpeg[at + 1];
        if (jpeg[at] != 0xFF || code == 0x00 || code == 0xFF || (code >= 0xD0 && code <= 0xD7)) {
            ++at;
            continue;
        }
        if (code == 0xD9) // end of image
            break;
        if (code == 0xDA)
            ++scans;
        at += 2 + (std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    }
    return scans;
}

Bytes WithJpegFrameSize(Bytes jpeg, int width, int height)
{
    std::size_t sof = jpeg.size();
    for (std::uint8_t code : {0xC0, 0xC1, 0xC2, 0xC9, 0xCA})
        sof = std::min(sof, JpegMarkerOffset(jpeg, code));
    if (sof + 9 > jpeg.size())
        throw std::runtime_error("no frame header");
    jpeg[sof + 5] = std::uint8_t(height >> 8);
    jpeg[sof + 6] = std::uint8_t(height);
    jpeg[sof + 7] = std::uint8_t(width >> 8);
    jpeg[sof + 8] = std::uint8_t(width);
    return jpeg;
}

namespace {

JpegFile Colour(std::vector<std::pair<int, int>> sampling = {})
{
    JpegFile f;
    f.sampling = std::move(sampling);
    return f;
}

JpegFile GrayFile()
{
    JpegFile f;
    f.input = kJcsGray;
    f.components = 1;
    return f;
}

JpegFile FourComponents(int stored, bool adobe)
{
    JpegFile f;
    f.input = kJcsCmyk;
    f.components = 4;
    f.stored = stored;
    f.adobeMarker = adobe;
    return f;
}

} // namespace

std::vector<Sample> JpegSamples()
{
    std::vector<Sample> s;
    s.push_back({"ycc-420", EncodeJpeg(Colour())});
    s.push_back({"ycc-444", EncodeJpeg(Colour({{1, 1}}))});
    s.push_back({"ycc-422", EncodeJpeg(Colour({{2, 1}}))});
    s.push_back({"ycc-440", EncodeJpeg(Colour({{1, 2}}))});
    s.push_back({"ycc-411", EncodeJpeg(Colour({{4, 1}}))});
    s.push_back({"ycc-odd-sampling", EncodeJpeg(Colour({{3, 2}, {1, 1}, {1, 2}}))});
    JpegFile tiny = Colour();
    tiny.width = tiny.height = 1;
    s.push_back({"ycc-1x1", EncodeJpeg(tiny)});
    JpegFile odd = Colour();
    odd.width = 17;
    odd.height = 9;
    s.push_back({"ycc-17x9", EncodeJpeg(odd)});
    JpegFile rgb = Colour();
    rgb.stored = kJcsRgb;
    s.push_back({"rgb-stored", EncodeJpeg(rgb)});
    s.push_back({"gray", EncodeJpeg(GrayFile())});

    JpegFile progressive = Colour();
    progressive.progressive = true;
    s.push_back({"ycc-progressive", EncodeJpeg(progressive)});
    JpegFile grayProgressive = GrayFile();
    grayProgressive.progressive = true;
    s.push_back({"gray-progressive", EncodeJpeg(grayProgressive)});
    JpegFile manyScans = GrayFile();
    manyScans.width = manyScans.height = 8;
    manyScans.grayScans = 130;
    s.push_back({"gray-130-scans", EncodeJpeg(manyScans)});

    JpegFile arithmetic = Colour();
    arithmetic.arithmetic = true;
    s.push_back({"ycc-arithmetic", EncodeJpeg(arithmetic)});
    JpegFile arithmeticProgressive = progressive;
    arithmeticProgressive.arithmetic = true;
    s.push_back({"ycc-arithmetic-progressive", EncodeJpeg(arithmeticProgressive)});
    JpegFile restarts = Colour();
    restarts.restartRows = 1;
    s.push_back({"ycc-restart-every-row", EncodeJpeg(restarts)});
    JpegFile optimized = Colour();
    optimized.optimize = true;
    optimized.quality = 100;
    s.push_back({"ycc-optimized-q100", EncodeJpeg(optimized)});
    JpegFile low = GrayFile();
    low.quality = 1;
    s.push_back({"gray-q1", EncodeJpeg(low)});

    s.push_back({"cmyk-adobe", EncodeJpeg(FourComponents(kJcsCmyk, true))});
    s.push_back({"cmyk-plain", EncodeJpeg(FourComponents(kJcsCmyk, false))});
    s.push_back({"ycck-adobe", EncodeJpeg(FourComponents(kJcsYcck, true))});
    JpegFile cmykProgressive = FourComponents(kJcsCmyk, true);
    cmykProgressive.progressive = true;
    s.push_back({"cmyk-progressive", EncodeJpeg(cmykProgressive)});
    JpegFile two;
    two.input = kJcsUnknown;
    two.components = 2;
    s.push_back({"two-components", EncodeJpeg(two)});

    JpegFile markers = Colour();
    markers.jfifMarker = false;
    markers.markers = {{JPEG_APP0 + 1, ExifOrientation(6)},
                       {JPEG_APP0 + 2, Bytes{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1}},
                       {JPEG_COM, Bytes{'p', 'o', 'r', 'u', 'm', 'e', 'k', 'a'}}};
    s.push_back({"ycc-exif-icc-comment", EncodeJpeg(markers)});

    // Damaged: cut inside the entropy-coded data and in the headers, bits
    // flipped in the data, a restart marker out of its order.
    const Bytes baseline = EncodeJpeg(Colour());
    s.push_back({"ycc-cut-in-data", Truncated(baseline, baseline.size() * 2 / 3)});
    s.push_back({"ycc-cut-in-headers", Truncated(baseline, JpegMarkerOffset(baseline, 0xC4) + 9)});
    const Bytes prog = EncodeJpeg(progressive);
    s.push_back({"ycc-progressive-cut", Truncated(prog, prog.size() / 2)});
    Bytes flipped = baseline;
    for (std::size_t i = flipped.size() * 3 / 4; i < flipped.size() * 3 / 4 + 8; ++i)
        if (flipped[i] != 0xFF && flipped[i - 1] != 0xFF && flipped[i] != 0x00)
            flipped[i] = std::uint8_t(flipped[i] ^ 0x24);
    s.push_back({"ycc-bits-flipped", flipped});
    const Bytes restartFile = EncodeJpeg(restarts);
    Bytes wrongRestart = restartFile;
    for (std::size_t i = wrongRestart.size() / 2; i + 1 < wrongRestart.size(); ++i)
        if (wrongRestart[i] == 0xFF && wrongRestart[i + 1] >= 0xD0 && wrongRestart[i + 1] <= 0xD7) {
            wrongRestart[i + 1] = std::uint8_t(0xD0 + (wrongRestart[i + 1] - 0xD0 + 3) % 8);
            break;
        }
    s.push_back({"ycc-restart-out-of-order", wrongRestart});
    return s;
}

// ---- Damage --------------------------------------------------------------------

// ---- EXIF --------------------------------------------------------------------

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
    Bytes b = {'E', 'x', 'i', 'f', 0, 0};
    b.insert(b.end(), tiff.begin(), tiff.end());
    return b;
}

// ---- PNG ---------------------------------------------------------------------

namespace {

void AbortOnPngError(png_structp, png_const_charp text)
{
    std::fprintf(stderr, "sample PNG encoder: %s\n", text);
    std::abort();
}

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
    const std::uint32_t top = (1u << f.bitDepth) - 1;
    const int entries = f.paletteSize > 0 ? f.paletteSize : 1 << f.bitDepth;
    auto sample = [&](int x, int y, int c) -> std::uint32_t {
        if (f.sample)
            return f.sample(x, y, c);
        if (f.colourType == kPngPalette)
            return std::uint32_t(NoisyRamp(x, y, 0)) % std::uint32_t(entries);
        if (hasAlpha && c == channels - 1) {
            const std::uint32_t levels[] = {0, top, top / 3, top / 2, top - 1, 1, top * 3 / 4};
            return levels[std::size_t(x + 2 * y) % 7];
        }
        const std::uint32_t v = NoisyRamp(x, y, c);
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
        for (int i = 0; i < entries; ++i)
            palette.push_back({png_byte(i * 53 + 20), png_byte(i * 97 + 7), png_byte(i * 151 + 90)});
        png_set_PLTE(png, info, palette.data(), entries);
        if (!f.paletteAlpha.empty())
            png_set_tRNS(png, info, f.paletteAlpha.data(), int(f.paletteAlpha.size()), nullptr);
    } else if (f.transparentColour) {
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
    png_write_info(png, info);

    const int bits = channels * f.bitDepth;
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
                    row[bit / 8] = png_byte(row[bit / 8] | (v & top) << (8 - f.bitDepth - bit % 8));
                }
            }
    std::vector<png_bytep> pointers;
    for (auto& row : rows)
        pointers.push_back(row.data());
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
    auto rowBytes = [&](std::uint64_t w) { return w == 0 ? 0 : 1 + (w * bitsPerPixel + 7) / 8; };
    std::uint64_t raw = 0;
    if (!interlaced) {
        raw = rowBytes(width) * height;
    } else {
        // Adam7: each pass's first column and row, and its steps.
        const int x0[] = {0, 4, 0, 2, 0, 1, 0}, dx[] = {8, 8, 4, 4, 2, 2, 1};
        const int y0[] = {0, 0, 4, 0, 2, 0, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
        for (int p = 0; p < 7; ++p) {
            const std::uint64_t w = width > std::uint32_t(x0[p]) ? (width - x0[p] + dx[p] - 1) / dx[p] : 0;
            const std::uint64_t h = height > std::uint32_t(y0[p]) ? (height - y0[p] + dy[p] - 1) / dy[p] : 0;
            raw += w == 0 ? 0 : rowBytes(w) * h;
        }
    }
    Bytes idat;
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    const Bytes zeros(1 << 20);
    Bytes out(1 << 16);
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
    header.insert(header.end(), {std::uint8_t(bitDepth), std::uint8_t(colourType), 0, 0, std::uint8_t(interlaced)});
    AppendPngChunk(png, "IHDR", header);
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
    PutBig32(crc, std::uint32_t(crc32(0, png.data() + 12, 17)));
    return Patched(std::move(png), 29, crc);
}

std::vector<Sample> PngSamples()
{
    std::vector<Sample> s;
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
            f.transparentColour = false;
            for (int type : {kPngGrayAlpha, kPngRgb, kPngRgba}) {
                f.colourType = type;
                add(std::string(type == kPngGrayAlpha ? "gray-alpha-" : type == kPngRgb ? "rgb-" : "rgba-") +
                        std::to_string(depth),
                    f);
            }
            f.colourType = kPngRgb;
            f.transparentColour = true;
            add("rgb-" + std::to_string(depth) + "-trns", f);
        }
        if (depth <= 8) {
            PngFile p;
            p.colourType = kPngPalette;
            p.bitDepth = depth;
            add("palette-" + std::to_string(depth), p);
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
    s.push_back({"rgba-cut-in-header", Truncated(good, 20)});
    Bytes badCrc = good;
    badCrc[badCrc.size() - 12 - 1] ^= 0x01; // the last byte of the last IDAT's checksum
    s.push_back({"rgba-idat-checksum", badCrc});
    Bytes badSignature = good;
    badSignature[1] = 'Q';
    s.push_back({"rgba-bad-signature", badSignature});
    return s;
}

// ---- WebP --------------------------------------------------------------------

namespace {

[[noreturn]] void WebPFailure(const char* what)
{
    std::fprintf(stderr, "sample WebP encoder: %s\n", what);
    std::abort();
}

// The mux's result as bytes, the mux deleted.
Bytes Assemble(WebPMux* mux)
{
    WebPData assembled;
    WebPDataInit(&assembled);
    if (WebPMuxAssemble(mux, &assembled) != WEBP_MUX_OK)
        WebPFailure("assembling");
    Bytes b(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return b;
}

void SetExif(WebPMux* mux, const Bytes& exif)
{
    if (exif.empty())
        return;
    const WebPData data = {exif.data(), exif.size()};
    if (WebPMuxSetChunk(mux, "EXIF", &data, 1) != WEBP_MUX_OK)
        WebPFailure("EXIF chunk");
}

} // namespace

Bytes EncodeWebP(const WebPFile& f)
{
    Bytes rgba(std::size_t(f.width) * std::size_t(f.height) * 4);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            for (int c = 0; c < 4; ++c) {
                std::uint8_t v = f.pixel ? f.pixel(x, y, c) : NoisyRamp(x, y, c);
                if (!f.pixel && c == 3)
                    v = f.alpha ? std::uint8_t((x * 37 + y * 91) % 256) : 255;
                if (!f.alpha && c == 3)
                    v = 255;
                rgba[(std::size_t(y) * std::size_t(f.width) + std::size_t(x)) * 4 + std::size_t(c)] = v;
            }
    std::uint8_t* encoded = nullptr;
    const int stride = f.width * 4;
    const std::size_t size =
        f.lossless ? WebPEncodeLosslessRGBA(rgba.data(), f.width, f.height, stride, &encoded)
                   : WebPEncodeRGBA(rgba.data(), f.width, f.height, stride, float(f.quality), &encoded);
    if (size == 0)
        WebPFailure("encoding");
    Bytes b(encoded, encoded + size);
    WebPFree(encoded);
    if (f.exif.empty())
        return b;
    const WebPData still = {b.data(), b.size()};
    WebPMux* mux = WebPMuxCreate(&still, 1);
    if (!mux)
        WebPFailure("mux");
    SetExif(mux, f.exif);
    return Assemble(mux);
}

Bytes WithWebPLosslessSize(Bytes webp, int width, int height)
{
    // A simple lossless file: the VP8L chunk's data at 20, its signature
    // byte, then 14 bits of width - 1 and 14 of height - 1, little-endian.
    std::uint32_t v = std::uint32_t(webp[21]) | std::uint32_t(webp[22]) << 8 | std::uint32_t(webp[23]) << 16 |
                      std::uint32_t(webp[24]) << 24;
    v = (v & ~((1u << 28) - 1)) | std::uint32_t(width - 1) | std::uint32_t(height - 1) << 14;
    return Patched(std::move(webp), 21, {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                                         std::uint8_t(v >> 24)});
}

Bytes WebPAnimation(int width, int height, const std::vector<WebPFrame>& frames, const Bytes& exif)
{
    WebPMux* mux = WebPMuxNew();
    if (WebPMuxSetCanvasSize(mux, width, height) != WEBP_MUX_OK)
        WebPFailure("canvas");
    WebPMuxAnimParams params;
    params.bgcolor = 0xFF0000FF; // opaque blue, which readers ignore
    params.loop_count = 0;
    if (WebPMuxSetAnimationParams(mux, &params) != WEBP_MUX_OK)
        WebPFailure("animation");
    for (const WebPFrame& f : frames) {
        WebPMuxFrameInfo frame{};
        frame.bitstream = {f.still.data(), f.still.size()};
        frame.x_offset = f.x;
        frame.y_offset = f.y;
        frame.duration = 100;
        frame.id = WEBP_CHUNK_ANMF;
        frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
        frame.blend_method = WEBP_MUX_BLEND;
        if (WebPMuxPushFrame(mux, &frame, 1) != WEBP_MUX_OK)
            WebPFailure("frame");
    }
    SetExif(mux, exif);
    return Assemble(mux);
}

std::vector<Sample> WebPSamples()
{
    std::vector<Sample> s;
    WebPFile lossy;
    s.push_back({"lossy", EncodeWebP(lossy)});
    WebPFile lossyAlpha = lossy;
    lossyAlpha.alpha = true;
    s.push_back({"lossy-alpha", EncodeWebP(lossyAlpha)});
    WebPFile lossless = lossy;
    lossless.lossless = true;
    s.push_back({"lossless", EncodeWebP(lossless)});
    WebPFile losslessAlpha = lossless;
    losslessAlpha.alpha = true;
    s.push_back({"lossless-alpha", EncodeWebP(losslessAlpha)});
    WebPFile one = lossy;
    one.width = one.height = 1;
    s.push_back({"lossy-1x1", EncodeWebP(one)});
    WebPFile large = lossy;
    large.width = 40;
    large.height = 30;
    const Bytes largeLossy = EncodeWebP(large);
    s.push_back({"lossy-40x30", largeLossy});
    WebPFile exif = lossless;
    exif.exif = OrientationTiff(6, false);
    s.push_back({"lossless-exif-6", EncodeWebP(exif)});
    exif.exif = WithExifIdentifier(OrientationTiff(3, true));
    s.push_back({"lossless-exif-3-identifier", EncodeWebP(exif)});
    WebPFile frame = losslessAlpha;
    frame.width = 6;
    frame.height = 4;
    s.push_back({"animated", WebPAnimation(12, 10, {{EncodeWebP(frame), 2, 4}, {EncodeWebP(lossy), 0, 0}})});

    // Damaged: cut inside the picture data and inside the header, bits
    // flipped in the data.
    s.push_back({"lossy-cut-in-data", Truncated(largeLossy, largeLossy.size() * 2 / 3)});
    s.push_back({"lossy-cut-in-header", Truncated(largeLossy, 24)});
    Bytes flipped = largeLossy;
    for (std::size_t i = flipped.size() / 2; i < flipped.size() / 2 + 8; ++i)
        flipped[i] = std::uint8_t(flipped[i] ^ 0x5A);
    s.push_back({"lossy-bits-flipped", flipped});
    const Bytes losslessFile = EncodeWebP(losslessAlpha);
    s.push_back({"lossless-cut-in-data", Truncated(losslessFile, losslessFile.size() - 4)});
    return s;
}

Bytes Truncated(const Bytes& bytes, std::size_t size)
{
    return Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min(size, bytes.size())));
}

Bytes Patched(Bytes bytes, std::size_t at, const Bytes& with)
{
    if (bytes.size() < at + with.size())
        bytes.resize(at + with.size());
    std::copy(with.begin(), with.end(), bytes.begin() + std::ptrdiff_t(at));
    return bytes;
}

} // namespace porumeka::samples
