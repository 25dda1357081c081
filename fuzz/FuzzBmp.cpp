// The BMP reader alone, on bytes as they come: every input either gives a
// bitmap whose layout matches its format or fails with one of the reader's
// three errors. The bitmap is then widened to 24 bits, so that palettes,
// channel masks and run-length output are all read back.
#include "fuzz/FuzzChecks.h"

#include "platform/pictures/Bitmap.h"
#include "platform/formats/BmpReader.h"
#include "platform/system/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace porumeka;
    try {
        TBitmap bitmap = ReadBmp(data, size);
        fuzz::CheckLayout(bitmap);
        if (!fuzz::WorksThrough(std::uint64_t(bitmap.Width()), std::uint64_t(bitmap.Height())))
            return 0;
        bitmap.ConvertTo24();
        fuzz::CheckLayout(bitmap);
    } catch (const EInvalidGraphic&) {
    } catch (const EReadError&) {
    } catch (const EOutOfMemory&) {
    }
    // Any other exception leaves the target, and libFuzzer reports it.
    return 0;
}
