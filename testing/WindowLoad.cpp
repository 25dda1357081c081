#include "testing/WindowLoad.h"

#include "animation/PictureArea.h"
#include "platform/Controls.h"
#include "platform/Exception.h"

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

} // namespace porumeka::samples
