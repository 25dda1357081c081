/*
 * Runs one of two loading calls on a fresh work picture and gathers the outcome, failure included,
 * in a WindowLoad. Both public loaders go through LoadWith and differ only in the call and the
 * framing they hand it.
 */
#include "testing/WindowLoad.h"

#include "animation/PictureArea.h"
#include "platform/components/Controls.h"
#include "platform/system/Exception.h"

#include <cstring>

namespace porumeka::samples {

namespace {

// The work picture made as the window makes it by `load`, and the picture
// area as framed; or the failure `load` threw.
template <typename TLoad>
WindowLoad LoadWith(TLoad load, TFraming framing)
{
    WindowLoad out;
    TImage work(nullptr);
    SetUpAsWorkPicture(work);
    try {
        load(work);
    } catch (const Exception& e) {
        // Only Exception and types derived from it become a result; anything else `load` throws
        // passes on to the caller. Width and height stay 0 here.
        out.failure = e.Message();
        // Taken inside the handler, where the exception is still current; it keeps the thrown type
        // for rethrowing, which the message alone loses.
        out.error = std::current_exception();
        return out;
    }
    out.width = work.Width();
    out.height = work.Height();
    out.picture = work.Picture();
    out.area = PictureAreaAsShown(work, framing);
    return out;
}

} // namespace

WindowLoad LoadAsTheWindowDoes(const std::string& path, TRowTone tone, TScreenKind screen, TPartRequest part)
{
    return LoadWith(
        [&](TImage& work) {
            std::string extension;
            LoadSourcePicture(path + " ", extension, work, tone, screen, part);
        },
        TFraming::Centre);
}

WindowLoad LoadWholeAsTheWindowDoes(const std::string& path, TRowTone tone, TScreenKind screen)
{
    return LoadWith(
        [&](TImage& work) {
            std::string extension;
            LoadScaledSourcePicture(path + " ", extension, work, tone, screen, WholePictureAreaFor);
        },
        TFraming::Whole);
}

bool SamePixels(const TBitmap& a, const TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    // Equal sizes make the row-by-row walk valid for both. Three bytes a pixel are compared, so at
    // width 5 only the first 15 bytes of a row count and any padding after them is ignored.
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), std::size_t(a.Width()) * 3) != 0)
            return false;
    return true;
}

} // namespace porumeka::samples
