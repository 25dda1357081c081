#include "testing/WindowLoad.h"

#include "animation/PictureArea.h"
#include "platform/components/Controls.h"
#include "platform/system/Exception.h"

#include <cstring>

namespace porumeka::samples {

WindowLoad LoadAsTheWindowDoes(const std::string& path, TRowTone tone, TScreenKind screen, TPartRequest part)
{
    WindowLoad out;
    TImage work(nullptr);
    SetUpAsWorkPicture(work);
    std::string extension;
    try {
        LoadSourcePicture(path + " ", extension, work, tone, screen, part);
    } catch (const Exception& e) {
        out.failure = e.Message();
        out.error = std::current_exception();
        return out;
    }
    out.width = work.Width();
    out.height = work.Height();
    out.picture = work.Picture();
    out.area = PictureAreaAsShown(work);
    return out;
}

WindowLoad LoadWholeAsTheWindowDoes(const std::string& path, TRowTone tone, TScreenKind screen)
{
    WindowLoad out;
    TImage work(nullptr);
    SetUpAsWorkPicture(work);
    std::string extension;
    try {
        LoadScaledSourcePicture(path + " ", extension, work, tone, screen, WholePictureAreaFor);
    } catch (const Exception& e) {
        out.failure = e.Message();
        out.error = std::current_exception();
        return out;
    }
    out.width = work.Width();
    out.height = work.Height();
    out.picture = work.Picture();
    out.area = PictureAreaAsShown(work, TFraming::Whole);
    return out;
}

bool SamePixels(const TBitmap& a, const TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), std::size_t(a.Width()) * 3) != 0)
            return false;
    return true;
}

} // namespace porumeka::samples
