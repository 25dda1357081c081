/*
 * Backs the fuzz targets with a size gate, temporary input files and header probes that get a
 * picture's size without decoding its pixels. A target probes the size, asks WorksThrough about
 * it, and only then writes the bytes to the path InputPath gives. The folder's name is the one
 * state these steps share, set by the first InputPath call and used again at exit.
 */
#include "fuzz/FuzzChecks.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio> // jpeglib.h needs FILE and size_t declared first

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>

#include <libheif/heif.h>

namespace porumeka::fuzz {

bool WorksThrough(std::uint64_t width, std::uint64_t height)
{
    static const bool fullSize = std::getenv("PORUMEKA_FUZZ_FULL_SIZE") != nullptr;
    // 1024 x 1024 is exactly kFullPixels and still passes.
    if (fullSize || width * height <= kFullPixels)
        return true;
    // A throw means the program refuses this size, so the target takes it; a normal return leaves
    // the costly middle range, which is skipped.
    try {
        CheckPictureSize(width, height);
    } catch (const EOutOfMemory&) {
        return true;
    }
    return false;
}

namespace {

// InputPath indexes this by TInputName, so the order must match the enum; a file not listed here
// would also keep rmdir from removing the folder.
const char* const kInputNames[] = {"/picture.bmp", "/picture.jpg", "/picture.png", "/picture.webp", "/padded.bmp",
                                   "/picture.heic"};
std::string gInputFolder;

void RemoveInputFolder()
{
    for (const char* name : kInputNames)
        ::unlink((gInputFolder + name).c_str());
    ::rmdir(gInputFolder.c_str());
}

} // namespace

std::string InputPath(TInputName name)
{
    if (gInputFolder.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/porumeka-fuzz-XXXXXX";
        // mkdtemp overwrites the six X's in place, hence the writable string.
        if (!::mkdtemp(&pattern[0]))
            Fail("can't make a folder for the input file");
        gInputFolder = pattern;
        std::atexit(RemoveInputFolder);
    }
    return gInputFolder + kInputNames[int(name)];
}

void WriteInput(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        Fail("can't create the input file");
    std::size_t done = 0;
    // write may take fewer bytes than asked, so each pass goes on from `done`.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            Fail("can't write the input file");
        done += std::size_t(n);
    }
    ::close(fd);
}

void PngHeaderSize(const std::uint8_t* data, std::size_t size, std::uint64_t& width, std::uint64_t& height)
{
    width = height = 0;
    auto big32 = [](const std::uint8_t* p) {
        return std::uint64_t(p[0]) << 24 | std::uint64_t(p[1]) << 16 | std::uint64_t(p[2]) << 8 | p[3];
    };
    // Each chunk: length, type, data, CRC.
    for (std::uint64_t at = 8; at + 8 <= size;) {
        const std::uint64_t length = big32(data + at);
        if (std::memcmp(data + at + 4, "IHDR", 4) == 0) {
            if (at + 16 <= size) {
                width = big32(data + at + 8);
                height = big32(data + at + 12);
            }
            return;
        }
        // Twelve covers length, type and CRC: 13 data bytes move `at` from 8 to 33. In 64 bits
        // even the largest length can't wrap the sum.
        at += 12 + length;
    }
}

void CheckJpegCode(int code)
{
    // Codes run from 1 below JMSG_LASTMSGCODE; 0 would mean no error was set.
    if (code <= 0 || code >= JMSG_LASTMSGCODE)
        Fail("JPEG error without a libjpeg message code");
}

bool HeifPrimarySize(const std::uint8_t* data, std::size_t size, std::uint64_t& width, std::uint64_t& height)
{
    heif_context* context = heif_context_alloc();
    bool ok = heif_context_read_from_memory_without_copy(context, data, size, nullptr).code == heif_error_Ok;
    heif_image_handle* handle = nullptr;
    ok = ok && heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok;
    if (ok) {
        // A negative int would turn into a huge unsigned size, so it's held at 0.
        width = std::uint64_t(std::max(heif_image_handle_get_width(handle), 0));
        height = std::uint64_t(std::max(heif_image_handle_get_height(handle), 0));
        heif_image_handle_release(handle);
    }
    heif_context_free(context);
    return ok;
}

} // namespace porumeka::fuzz
