/*
 * Draws a synthetic landscape, encodes it as JPEG, BMP, PNG and WebP, and wraps plain library and
 * system calls as yardsticks. ScenePixels feeds the four makers and starts from a fixed seed, so
 * equal sizes give equal pixels. The two JPEG decoders share OpenBareDecode, choose their output
 * after it and then start decompression. JPEG errors go to libjpeg's standard handler, which ends
 * the process, while file, PNG reading and WebP failures throw. The memory figures come from
 * /proc/self and so need Linux.
 */
#include "bench/BenchSupport.h"

#include "testing/Samples.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE and size_t declared first
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

namespace porumeka::bench {

// The names become part of picture keys, benchmark names and file names, so a change here shows in
// the reports and in what MakePictures writes.
const char* KindName(TJpegKind kind)
{
    switch (kind) {
    case TJpegKind::Colour: return "colour";
    case TJpegKind::Gray: return "gray";
    case TJpegKind::Progressive: return "progressive";
    }
    return "?";
}

TSize SizeFor(int megapixels)
{
    switch (megapixels) {
    case 2: return {1728, 1152};
    case 12: return {4000, 3000};
    case 24: return {6000, 4000};
    }
    // Other sizes get a 3:2 shape: width 1.5h times height h gives h = sqrt(pixels * 2 / 3). For 6
    // megapixels that is sqrt(4,000,000) = 2000, hence 3000 x 2000.
    const int h = int(std::sqrt(megapixels * 1e6 * 2 / 3));
    return {h * 3 / 2, h};
}

std::vector<std::uint8_t> ScenePixels(int width, int height)
{
    const std::size_t columns = std::size_t(width), rows = std::size_t(height);
    std::vector<std::uint8_t> rgb(columns * rows * 3);
    // Waves along each axis and the diagonals, from tables, so that a large
    // picture is made in well under a second.
    std::vector<int> wx(columns), wy(rows), wd(columns + rows), hill(columns);
    for (int x = 0; x < width; ++x) {
        // The tables hold whole numbers, so the pixel loop below adds integers and calls no sine.
        wx[std::size_t(x)] = int(18 * std::sin(x * 0.021) + 9 * std::sin(x * 0.173));
        // The horizon of this column stays between 0.44 and 0.66 of the height, for 3000 rows
        // between 1320 and 1980. Dividing by the width keeps the hills' shape the same at every
        // size.
        hill[std::size_t(x)] =
            int(height * (0.55 + 0.08 * std::sin(x * 6.0 / width) + 0.03 * std::sin(x * 29.0 / width)));
    }
    for (int y = 0; y < height; ++y)
        wy[std::size_t(y)] = int(14 * std::sin(y * 0.034) + 7 * std::sin(y * 0.219));
    for (int i = 0; i < width + height; ++i)
        wd[std::size_t(i)] = int(10 * std::sin(i * 0.061) + 5 * std::sin(i * 0.47));
    // The generator shifts and xors its own state, so the seed must not be zero: zero would stay
    // zero and the grain would be flat.
    std::uint32_t seed = 2463534242u;
    for (int y = 0; y < height; ++y) {
        const std::size_t row = std::size_t(y);
        std::uint8_t* p = rgb.data() + row * columns * 3;
        for (int x = 0; x < width; ++x, p += 3) {
            const std::size_t column = std::size_t(x);
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            // The low four bits give a grain from -8 to 7, added alike to the three channels, so
            // it changes brightness and not hue.
            const int grain = int(seed & 15) - 8;
            const int horizon = hill[column];
            int r, g, b;
            if (y < horizon) { // sky: light blue toward the horizon, a few clouds
                const int t = y * 255 / std::max(horizon, 1);
                // A cloud appears where the three waves add up to more than 12. A sum of 20 gives
                // (20 - 12) * 4 = 32, which lifts red and green by 32 and blue by 16.
                const int cloud = std::max(0, wx[column] + wy[row] + wd[column + row] - 12) * 4;
                r = 90 + t / 3 + cloud;
                g = 140 + t / 4 + cloud;
                b = 230 - t / 8 + cloud / 2;
            } else { // ground: green and brown fields with texture
                const int t = (y - horizon) * 255 / std::max(height - horizon, 1);
                // Patches of 97 by 61 pixels alternate like a chessboard. A value of 30 adds 30 to
                // red and takes 15 from green; -20 takes 20 from red and adds 10 to green.
                const int field = ((x / 97 + y / 61) & 1) ? 30 : -20;
                // The ground reads the diagonal table along the other diagonal than the sky does.
                // Both indexes run from 0 to width + height - 2, inside the table.
                const int tex = wx[column] * 2 + wy[row] * 2 + wd[column + rows - 1 - row] * 3;
                r = 70 + field + tex + t / 4;
                g = 110 + tex + t / 6 - field / 2;
                b = 40 + tex / 2 + t / 8;
            }
            // Clamped before the narrowing, as a sum of 260 would otherwise wrap to 4 and leave
            // dark specks in bright clouds.
            p[0] = std::uint8_t(std::clamp(r + grain, 0, 255));
            p[1] = std::uint8_t(std::clamp(g + grain, 0, 255));
            p[2] = std::uint8_t(std::clamp(b + grain, 0, 255));
        }
    }
    return rgb;
}

std::vector<std::uint8_t> MakeJpeg(TJpegKind kind, int width, int height)
{
    samples::JpegFile f;
    f.width = width;
    f.height = height;
    f.quality = 90;
    f.progressive = kind == TJpegKind::Progressive;
    f.rows = ScenePixels(width, height);
    if (kind == TJpegKind::Gray) {
        f.input = samples::kJcsGray;
        f.components = 1;
        const std::vector<std::uint8_t> rgb = std::move(f.rows);
        // The resize sets the length whatever the move left behind, and the loop then writes one
        // gray byte per pixel. The weights add up to 100, so white stays 255.
        f.rows.resize(std::size_t(width) * std::size_t(height));
        for (std::size_t i = 0; i < f.rows.size(); ++i)
            f.rows[i] = std::uint8_t((rgb[3 * i] * 30 + rgb[3 * i + 1] * 59 + rgb[3 * i + 2] * 11) / 100);
    }
    return samples::EncodeJpeg(f);
}

std::vector<std::uint8_t> MakeBmp(int width, int height)
{
    const std::vector<std::uint8_t> rgb = ScenePixels(width, height);
    // Rounds a row up to a multiple of four bytes, as BMP demands: 5 pixels take 15 bytes and are
    // stored in 16. The padding keeps the zeros from resize.
    const std::size_t stride = (std::size_t(width) * 3 + 3) & ~std::size_t(3);
    samples::BmpFile f;
    f.width = width;
    f.height = height;
    f.pixels.resize(stride * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        // Row 0 of the file is the last row of the scene.
        const std::uint8_t* s = rgb.data() + std::size_t(height - 1 - y) * std::size_t(width) * 3;
        std::uint8_t* d = f.pixels.data() + std::size_t(y) * stride;
        for (int x = 0; x < width; ++x) {
            d[3 * x] = s[3 * x + 2];
            d[3 * x + 1] = s[3 * x + 1];
            d[3 * x + 2] = s[3 * x];
        }
    }
    return f.Build();
}

namespace {

void AppendPngBytes(png_structp png, png_bytep data, std::size_t size)
{
    // The pointer is the vector that MakePng registered with png_set_write_fn; it must stay in
    // place until png_write_end has returned.
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// The scene's encoder has no failure to report but running out of memory.
[[noreturn]] void AbortOnPngError(png_structp, png_const_charp text)
{
    // libpng forbids its error handler to return, and ending the process here is what lets MakePng
    // do without a setjmp.
    std::fprintf(stderr, "libpng: %s\n", text ? text : "");
    std::abort();
}

// Opens the PNG `file` for rows of blue, green, red. False on libpng's
// error; holds nothing with a destructor, as the jump back skips it.
bool OpenBareRows(png_structp png, png_infop info, FILE* file)
{
    // libpng's default error handler jumps back here, where setjmp then returns nonzero.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    png_read_info(png, info);
    // Palettes, low-depth grays and transparency entries are widened and grays become three
    // channels. An alpha channel is kept, so a row can be longer than three bytes a pixel.
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    // Brings `info` in line with the conversions above; the row length BarePngRows asks for
    // depends on it.
    png_read_update_info(png, info);
    return true;
}

// Every row into `row`; false on libpng's error.
bool ReadBareRows(png_structp png, png_bytep row, png_uint_32 height)
{
    // A jump point is valid only while the function that set it is running, so the one from
    // OpenBareRows cannot serve here.
    if (setjmp(png_jmpbuf(png)))
        return false;
    for (png_uint_32 y = 0; y < height; ++y)
        png_read_row(png, row, nullptr);
    return true;
}

} // namespace

std::vector<std::uint8_t> MakePng(int width, int height)
{
    const std::vector<std::uint8_t> rgb = ScenePixels(width, height);
    std::vector<std::uint8_t> out;
    // The error handler is given at creation, so it is in force for each call that follows.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, AbortOnPngError, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, AppendPngBytes, nullptr);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, rgb.data() + std::size_t(y) * std::size_t(width) * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<std::uint8_t> MakeWebP(int width, int height)
{
    const std::vector<std::uint8_t> rgb = ScenePixels(width, height);
    std::uint8_t* encoded = nullptr;
    const std::size_t size = WebPEncodeRGB(rgb.data(), width, height, width * 3, 90, &encoded);
    // The encoder reports failure as a size of zero.
    if (size == 0)
        throw std::runtime_error("libwebp could not encode the scene");
    // Copied out because the encoder's block belongs to libwebp and has to go back through
    // WebPFree.
    std::vector<std::uint8_t> out(encoded, encoded + size);
    WebPFree(encoded);
    return out;
}

int BarePngRows(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw std::runtime_error("can't read " + path);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = OpenBareRows(png, info, file);
    // Height and row length are asked for only after a successful open, as `info` may be half
    // filled after an error.
    const png_uint_32 height = ok ? png_get_image_height(png, info) : 0;
    std::vector<std::uint8_t> row(ok ? png_get_rowbytes(png, info) : 0);
    ok = ok && ReadBareRows(png, row.data(), height);
    // Both the reader and the file are released before the throw, so success and failure share one
    // way out.
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    if (!ok)
        throw std::runtime_error("libpng could not read " + path);
    return int(height);
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("can't read " + path);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // One test covers both steps: a stream that failed to open also fails the write.
    if (!out)
        throw std::runtime_error("can't write " + path);
}

void TFreeDeleter::operator()(std::uint8_t* p) const
{
    // Fits malloc and posix_memalign alike, since free releases blocks from both.
    std::free(p);
}

std::uint8_t* AllocateLargePages(std::size_t size)
{
    constexpr std::size_t kLargePage = std::size_t(2) << 20;
    void* p = nullptr;
    // Aligned to 2 MiB so that the block can begin with a whole large page. Null tells the caller
    // that the allocation failed.
    if (::posix_memalign(&p, kLargePage, size) != 0)
        return nullptr;
    // The hint covers whole large pages only: of 72,000,000 bytes, 34 pages or 71,303,168 bytes.
    // Its result is ignored, as the buffer works with ordinary pages too.
    if (size >= kLargePage)
        ::madvise(p, size & ~(kLargePage - 1), MADV_HUGEPAGE);
    return static_cast<std::uint8_t*>(p);
}

namespace {

// Opens `jpeg` in memory with the program's decode settings: full size,
// the float inverse DCT, block smoothing and fancy upsampling. The caller
// chooses the output and destroys `cinfo`.
void OpenBareDecode(jpeg_decompress_struct& cinfo, jpeg_error_mgr& err, const std::vector<std::uint8_t>& jpeg)
{
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    // The decoder reads straight from `jpeg` and keeps a pointer to `err`, so both must outlive
    // `cinfo`.
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    // These come after jpeg_read_header, which fills in defaults and would overwrite them, and
    // before decompression starts, which fixes them.
    cinfo.scale_num = cinfo.scale_denom = 1;
    cinfo.dct_method = JDCT_FLOAT;
    cinfo.do_block_smoothing = TRUE;
    cinfo.do_fancy_upsampling = TRUE;
}

} // namespace

TBareDecode BareDecode(const std::vector<std::uint8_t>& jpeg, bool largePages)
{
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    OpenBareDecode(cinfo, err, jpeg);
    if (cinfo.out_color_space == JCS_GRAYSCALE) {
        cinfo.quantize_colors = TRUE;
        cinfo.desired_number_of_colors = 236;
    } else {
        cinfo.out_color_space = JCS_EXT_BGR;
    }
    jpeg_start_decompress(&cinfo);
    TBareDecode d;
    d.width = int(cinfo.output_width);
    d.height = int(cinfo.output_height);
    d.components = cinfo.quantize_colors ? 1 : 3;
    // Rows are padded to four bytes: 5 pixels take 16 bytes in colour and 8 as palette indexes.
    d.stride = (std::size_t(d.width) * std::size_t(d.components) + 3) & ~std::size_t(3);
    const std::size_t bytes = d.stride * std::size_t(d.height);
    d.pixels.reset(largePages ? AllocateLargePages(bytes) : static_cast<std::uint8_t*>(std::malloc(bytes)));
    // The map exists only once decompression has started, and may hold fewer levels than were
    // asked for.
    if (cinfo.quantize_colors)
        for (int i = 0; i < cinfo.actual_number_of_colors; ++i)
            d.colourMap[std::size_t(i)] = cinfo.colormap[0][i];
    JSAMPROW rows[16];
    while (cinfo.output_scanline < cinfo.output_height) {
        // Up to 16 rows are offered, but the library may deliver fewer. The loop therefore goes by
        // output_scanline and sets the row pointers anew each time.
        const JDIMENSION count = std::min<JDIMENSION>(16, cinfo.output_height - cinfo.output_scanline);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = d.pixels.get() + (cinfo.output_scanline + i) * d.stride;
        jpeg_read_scanlines(&cinfo, rows, count);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return d;
}

TBuffer BarePartDecode(const std::vector<std::uint8_t>& jpeg, const TRect& part, bool toEnd)
{
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    OpenBareDecode(cinfo, err, jpeg);
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    const int width = int(cinfo.output_width), height = int(cinfo.output_height);
    // The margin is cut at the picture's edges. Columns 2700 to 3300 of 6000 ask for 2684 to 3316,
    // that is 632 columns.
    JDIMENSION left = JDIMENSION(std::max(part.Left - 16, 0));
    JDIMENSION cropped = JDIMENSION(std::min(part.Right + 16, width)) - left;
    // Moves `left` down to a block boundary and widens the crop to match: with 16-pixel blocks
    // 2684 becomes 2672 and 632 becomes 644. The stride must therefore be computed afterwards.
    jpeg_crop_scanline(&cinfo, &left, &cropped);
    const std::size_t stride = std::size_t(cropped) * 3;
    TBuffer rows(static_cast<std::uint8_t*>(std::malloc(stride * std::size_t(part.Height()))));
    jpeg_skip_scanlines(&cinfo, JDIMENSION(part.Top));
    while (cinfo.output_scanline < JDIMENSION(part.Bottom)) {
        JSAMPROW row = rows.get() + (cinfo.output_scanline - JDIMENSION(part.Top)) * stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    if (toEnd) {
        // Skipping stops one row short, and the read below brings the count to the full height,
        // which jpeg_finish_decompress requires. With 4000 rows and a part ending at 2300, 1699
        // rows are skipped and row 3999 is read.
        if (cinfo.output_scanline + 1 < JDIMENSION(height))
            jpeg_skip_scanlines(&cinfo, JDIMENSION(height) - 1 - cinfo.output_scanline);
        JSAMPROW row = rows.get();
        jpeg_read_scanlines(&cinfo, &row, 1);
        jpeg_finish_decompress(&cinfo);
    } else {
        // Finishing with rows still unread would be an error, so the decoder is told to give up
        // instead.
        jpeg_abort_decompress(&cinfo);
    }
    jpeg_destroy_decompress(&cinfo);
    return rows;
}

std::vector<std::uint8_t> BareEncode(const std::uint8_t* rgb, int width, int height)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    // Null and zero make the library allocate the output itself; the pointer and size are final
    // after jpeg_finish_compress.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs the input colour space set before it, and resets the DCT method, which is why that is
    // chosen after it.
    jpeg_set_defaults(&cinfo);
    cinfo.dct_method = JDCT_FLOAT;
    jpeg_set_quality(&cinfo, 80, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + std::size_t(cinfo.next_scanline) * std::size_t(width) * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

TBuffer BareRead(const std::string& path, std::size_t* size)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("can't open " + path);
    struct stat st;
    ::fstat(fd, &st);
    TBuffer buffer(static_cast<std::uint8_t*>(std::malloc(std::size_t(st.st_size))));
    std::size_t used = 0;
    // A read may return less than asked, so it is repeated. An end of file or an error stops the
    // loop, and `size` reports what really arrived.
    while (used < std::size_t(st.st_size)) {
        const ssize_t got = ::read(fd, buffer.get() + used, std::size_t(st.st_size) - used);
        if (got <= 0)
            break;
        used += std::size_t(got);
    }
    ::close(fd);
    *size = used;
    return buffer;
}

namespace {

std::uint64_t StatusField(const char* name)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(name);
    // The number in the line is in kB: "VmRSS: 2048 kB" gives 2,097,152 bytes. The name includes
    // its colon, and a missing line gives 0.
    while (std::getline(in, line))
        if (line.compare(0, n, name) == 0)
            return std::strtoull(line.c_str() + n, nullptr, 10) * 1024;
    return 0;
}

} // namespace

std::uint64_t ResidentBytes()
{
    return StatusField("VmRSS:");
}

std::uint64_t PeakResidentBytes()
{
    return StatusField("VmHWM:");
}

bool ResetPeakResident()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    // Flushed here so that a refusal by the system shows in the stream's state before it is
    // returned.
    out.flush();
    return bool(out);
}

} // namespace porumeka::bench
