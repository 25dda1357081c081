// The window's loading path against the whole picture's: the input is
// written to a file and loaded under a .bmp, a .jpg, a .png, a .webp and a
// .heic name as the window loads it (only the part VisibleRegion asks for) and
// whole, as picture-dump does. For every input both fail with the same
// message, or the window's part holds exactly the whole picture's pixels
// there and the picture area the first tick draws is the same from both;
// the toned part is the colour part toned. Two exceptions: the whole
// picture's size limit, which the window's part doesn't have (where the
// whole path refuses a picture for it, the window's path reads on, and may
// load the picture, within the part's own bound, or fail later in the file
// with the reader's message for that); and a lossy WebP without alpha whose
// data ends early below the part, which the part's decode doesn't reach
// (see TWebPReader). Odd-sized inputs are decoded as on a palette screen,
// so that the JPEG's two-pass path is taken too. A BMP is also loaded
// padded past the size below which the file reader reads files whole.
//
// And framing the whole picture: the loads fail as the whole load fails
// (past the whole picture's size limit a JPEG may read on, as the window's
// part does); the picture has the size the window gives the whole of it;
// the toned picture is the colour one toned; a picture that fits is the
// whole picture itself, and the scaled picture of a BMP, a PNG, a WebP or a
// HEIF picture is its whole picture through the scale stage; the picture area is the
// scaled picture.
#include "fuzz/FuzzChecks.h"

#include "animation/PictureArea.h"
#include "animation/Slide.h"
#include "platform/formats/BmpReader.h"
#include "platform/components/Controls.h"
#include "platform/system/Exception.h"
#include "platform/formats/Jpeg.h"
#include "picture/Loading.h"
#include "picture/WarmTone.h"
#include "testing/WindowLoad.h"

#include <webp/decode.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

using Loaded = porumeka::samples::WindowLoad;

// Only the readers' answers to a bad file may end a load; any other
// exception escapes and ends the run.
Loaded Load(const std::string& path, porumeka::TRowTone tone, porumeka::TScreenKind screen,
            porumeka::TPartRequest part, bool scaled = false)
{
    using namespace porumeka;
    Loaded out = scaled ? samples::LoadWholeAsTheWindowDoes(path, tone, screen)
                        : samples::LoadAsTheWindowDoes(path, tone, screen, part);
    if (!out.error) {
        fuzz::CheckLayout(out.picture);
        return out;
    }
    try {
        std::rethrow_exception(out.error);
    } catch (const EInvalidGraphic&) {
    } catch (const EReadError&) {
    } catch (const EOutOfMemory&) {
    } catch (const EJPEG& e) {
        fuzz::CheckJpegCode(e.Code());
    } catch (const EPNG& e) {
        if (e.Message() == EPNG("").Message())
            fuzz::Fail("a PNG error without libpng's text");
    } catch (const EWebP& e) {
        if (e.Message() == EWebP("").Message())
            fuzz::Fail("a WebP error without a reason");
    } catch (const EHEIF& e) {
        if (e.Message() == EHEIF("").Message())
            fuzz::Fail("a HEIF error without libheif's text");
    }
    return out;
}

using porumeka::samples::SamePixels;

// The declared size, or 0 x 0 when the header doesn't parse.
void DeclaredSize(const Bytes& bytes, porumeka::fuzz::TInputName name, std::uint64_t& width, std::uint64_t& height)
{
    using namespace porumeka;
    width = height = 0;
    try {
        switch (name) {
        case fuzz::TInputName::Jpeg: {
            TJPEGImage jpeg;
            jpeg.LoadFromBytes(bytes);
            width = std::uint64_t(jpeg.Width());
            height = std::uint64_t(jpeg.Height());
            return;
        }
        case fuzz::TInputName::Png:
            fuzz::PngHeaderSize(bytes.data(), bytes.size(), width, height);
            return;
        case fuzz::TInputName::Heif:
            if (!fuzz::HeifPrimarySize(bytes.data(), bytes.size(), width, height))
                width = height = 0;
            return;
        case fuzz::TInputName::WebP: {
            WebPBitstreamFeatures features;
            if (WebPGetFeatures(bytes.data(), bytes.size(), &features) == VP8_STATUS_OK) {
                width = std::uint64_t(features.width);
                height = std::uint64_t(features.height);
            }
            return;
        }
        case fuzz::TInputName::Bmp:
        case fuzz::TInputName::PaddedBmp: {
            // The part's read makes a part only: cheap at any declared size.
            const TBitmap part = ReadBmp(bytes.data(), bytes.size(), porumeka::VisibleRegion);
            width = std::uint64_t(part.PictureWidth());
            height = std::uint64_t(part.PictureHeight());
            return;
        }
        }
    } catch (const Exception&) {
    }
}

// Whether `bytes` is a lossy WebP without alpha, whose part libwebp decodes
// only down to the part's last rows.
bool LossyWithoutAlpha(const Bytes& bytes)
{
    WebPBitstreamFeatures features;
    return WebPGetFeatures(bytes.data(), bytes.size(), &features) == VP8_STATUS_OK && !features.has_alpha &&
           features.format != 2;
}

void CompareWholeFraming(const std::string& path, porumeka::TScreenKind screen, const Loaded& whole, bool asJpeg)
{
    using namespace porumeka;
    const Loaded scaled = Load(path, nullptr, screen, nullptr, true);
    const Loaded toned = Load(path, ApplyWarmToneRow, screen, nullptr, true);
    if (scaled.failure != toned.failure)
        fuzz::Fail("the two editions fail differently framing the whole picture");
    const bool overWholeLimit = whole.failure == EOutOfMemory().Message();
    if (scaled.failure != whole.failure && !(asJpeg && overWholeLimit))
        fuzz::Fail("framing the whole picture fails differently from the whole load");
    if (!scaled.failure.empty() || scaled.picture.Empty())
        return;
    TBitmap tonedPicture = scaled.picture;
    ApplyWarmTone(tonedPicture);
    if (!SamePixels(tonedPicture, toned.picture))
        fuzz::Fail("the toned whole picture is not the colour one toned");
    if (!SamePixels(scaled.area, scaled.picture))
        fuzz::Fail("the picture area framing the whole picture is not the scaled picture");
    if (!whole.failure.empty())
        return;
    if (!(WholePictureAreaFor(whole.width, whole.height) ==
          TPictureSize{scaled.picture.Width(), scaled.picture.Height()}))
        fuzz::Fail("the scaled picture is not the size the window gives the whole picture");
    if (whole.width <= 554 && whole.height <= 553 && !SamePixels(scaled.picture, whole.picture))
        fuzz::Fail("a picture that fits is not framed whole at its own pixels");
    if (!asJpeg) {
        TBitmapSink out;
        TScaleSink scale(out, scaled.picture.Width(), scaled.picture.Height());
        TWidenSink widen(scale);
        SendRows(whole.picture, widen);
        if (!SamePixels(scaled.picture, out.Bitmap()))
            fuzz::Fail("the scaled picture is not its whole picture through the scale stage");
    }
}

void Compare(const std::string& path, const Bytes& bytes, porumeka::fuzz::TInputName name,
             porumeka::TScreenKind screen)
{
    using namespace porumeka;
    const Loaded whole = Load(path, nullptr, screen, nullptr);
    CompareWholeFraming(path, screen, whole, name == fuzz::TInputName::Jpeg);
    const Loaded window = Load(path, nullptr, screen, VisibleRegion);
    const Loaded toned = Load(path, ApplyWarmToneRow, screen, VisibleRegion);
    if (window.failure != toned.failure)
        fuzz::Fail("the two editions fail differently for the window");
    const bool overWholeLimit = whole.failure == EOutOfMemory().Message();
    const bool endsBelowThePart = name == fuzz::TInputName::WebP && window.failure.empty() &&
                                  whole.failure == EWebP("NOT_ENOUGH_DATA").Message() && LossyWithoutAlpha(bytes);
    if (whole.failure != window.failure && !overWholeLimit && !endsBelowThePart)
        fuzz::Fail("the window's path and the whole path fail differently");
    if (!window.failure.empty())
        return;
    const TRect shown = VisibleRegion(window.width, window.height);
    if (!window.picture.Empty() &&
        (window.picture.Width() != shown.Width() || window.picture.Height() != shown.Height() ||
         window.picture.PartLeft() != shown.Left || window.picture.PartTop() != shown.Top))
        fuzz::Fail("the window's picture is not the part the window shows");
    TBitmap tonedPart = window.picture;
    if (!tonedPart.Empty())
        ApplyWarmTone(tonedPart);
    if (!SamePixels(tonedPart, toned.picture))
        fuzz::Fail("the toned part is not the colour part toned");
    if (!whole.failure.empty())
        return;
    if (window.width != whole.width || window.height != whole.height)
        fuzz::Fail("the work picture's size differs between the paths");
    if (!window.picture.Empty() && !SamePixels(window.picture, whole.picture.Part(shown)))
        fuzz::Fail("the window's part differs from the whole picture's pixels there");
    if (!SamePixels(window.area, whole.area))
        fuzz::Fail("the picture area differs between the paths");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace porumeka;
    const Bytes bytes(data, data + size);
    const TScreenKind screen = size % 2 ? TScreenKind::Palette : TScreenKind::TrueColour;
    const auto compare = [screen](const Bytes& file, fuzz::TInputName name) {
        // The window's part passes over the whole picture's data however
        // large the picture: past a million pixels only the header is tried
        // unless the environment asks for full sizes (see WorksThrough).
        std::uint64_t width = 0, height = 0;
        DeclaredSize(file, name, width, height);
        if (width * height > fuzz::kFullPixels && !std::getenv("PORUMEKA_FUZZ_FULL_SIZE"))
            return;
        const std::string path = fuzz::InputPath(name);
        fuzz::WriteInput(path, file);
        Compare(path, file, name, screen);
    };
    for (const fuzz::TInputName name :
         {fuzz::TInputName::Bmp, fuzz::TInputName::Jpeg, fuzz::TInputName::Png, fuzz::TInputName::WebP,
          fuzz::TInputName::Heif})
        compare(bytes, name);
    if (size < 2 || data[0] != 'B' || data[1] != 'M')
        return 0;
    Bytes padded = bytes;
    padded.resize(std::max(size, fuzz::kPaddedBmpBytes), std::uint8_t(size));
    compare(padded, fuzz::TInputName::PaddedBmp);
    return 0;
}
