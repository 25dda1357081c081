/*
 * Centres the work picture on a surface, in the window or off it; nothing here scales, so whole
 * framing shows all of a picture only if it already fits the area.
 */
#include "animation/PictureArea.h"

#include "animation/Slide.h"

namespace porumeka {

namespace {
bool HoldsAPicture(const TImage& workPicture)
{
    return workPicture.HasPicture() && !workPicture.Picture().Empty();
}
} // namespace

void DrawWorkPicture(TCanvas& area, int aw, int ah, const TImage& workPicture)
{
    if (!HoldsAPicture(workPicture))
        return;
    const TPosition at = PictureOffset(aw, ah, workPicture.Width(), workPicture.Height());
    // Larger pictures get negative offsets: 640 x 480 on 434 x 433 lands at -103, -23.
    area.Draw(at.Left, at.Top, workPicture.Picture());
}

TPictureSize WholeClientSizeOf(const TImage& workPicture, const TFrameLayout& layout)
{
    // Otherwise an unfilled 600 x 600 work picture would be measured too, giving 599 x 600 in the
    // default layout.
    if (!HoldsAPicture(workPicture))
        return {};
    return WholeClientSizeFor(workPicture.Width(), workPicture.Height(), layout);
}

TBitmap PictureAreaAsShown(const TImage& workPicture, TFraming framing)
{
    // Without a picture the work picture keeps its 600 x 600, and the
    // client area too, in either framing.
    TAreaSize size = PictureAreaFor(workPicture.Width(), workPicture.Height());
    if (framing == TFraming::Whole && HoldsAPicture(workPicture)) {
        const TPictureSize area = WholePictureAreaFor(workPicture.Width(), workPicture.Height());
        size = {area.Width, area.Height};
    }
    // Centre framing can leave no room: 46 x 46 gives 0 x -1.
    if (size.Width <= 0 || size.Height <= 0)
        return TBitmap();
    TImage area(nullptr);
    area.SetBounds(0, 0, size.Width, size.Height);
    DrawWorkPicture(area.Canvas(), size.Width, size.Height, workPicture);
    return area.Picture();
}

} // namespace porumeka
