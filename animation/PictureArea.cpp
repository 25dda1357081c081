#include "animation/PictureArea.h"

#include "animation/Slide.h"

namespace porumeka {

void DrawWorkPicture(TCanvas& area, int aw, int ah, const TImage& workPicture)
{
    if (!workPicture.HasPicture() || workPicture.Picture().Empty())
        return;
    const TPosition at = PictureOffset(aw, ah, workPicture.Width(), workPicture.Height());
    area.Draw(at.Left, at.Top, workPicture.Picture());
}

TBitmap PictureAreaAsShown(const TImage& workPicture)
{
    const TAreaSize size = PictureAreaFor(workPicture.Width(), workPicture.Height());
    if (size.Width <= 0 || size.Height <= 0)
        return TBitmap();
    TImage area(nullptr);
    area.SetBounds(0, 0, size.Width, size.Height);
    DrawWorkPicture(area.Canvas(), size.Width, size.Height, workPicture);
    return area.Picture();
}

} // namespace porumeka
