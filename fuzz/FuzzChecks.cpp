#include "fuzz/FuzzChecks.h"

#include <cstdlib>
#include <cstdio> // jpeglib.h needs FILE and size_t declared first

#include <jerror.h>
#include <jpeglib.h>

namespace porumeka::fuzz {

bool WorksThrough(std::uint64_t width, std::uint64_t height)
{
    static const bool fullSize = std::getenv("PORUMEKA_FUZZ_FULL_SIZE") != nullptr;
    if (fullSize || width * height <= kFullPixels)
        return true;
    try {
        CheckPictureSize(width, height);
    } catch (const EOutOfMemory&) {
        return true;
    }
    return false;
}

void CheckJpegCode(int code)
{
    // Codes run from 1 below JMSG_LASTMSGCODE; 0 would mean no error was set.
    if (code <= 0 || code >= JMSG_LASTMSGCODE)
        Fail("JPEG error without a libjpeg message code");
}

} // namespace porumeka::fuzz
