#include "picture/Loading.h"

#include "platform/BmpReader.h"
#include "platform/Jpeg.h"
#include "platform/Paths.h"
#include "picture/WarmTone.h"

#include <algorithm>
#include <cctype>

namespace porumeka {

std::string SourceExtensionOf(const std::string& sourcePath)
{
    return ExtensionOf(sourcePath);
}

TPictureKind PictureKindOf(const std::string& sourceExtension)
{
    std::string upper = sourceExtension;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return char(c < 0x80 ? std::toupper(c) : c); });
    if (upper == ".BMP ")
        return TPictureKind::Bmp;
    if (upper == ".JPG " || upper == ".JPEG ")
        return TPictureKind::Jpeg;
    return TPictureKind::None;
}

void SetUpAsWorkPicture(TImage& image)
{
    image.SetBounds(0, 0, 600, 600);
    image.SetAutoSize(true);
    image.SetStretch(true);
}

TToneFilter WarmToneFilter()
{
    return TToneFilter(ApplyWarmTone, ApplyWarmToneRow);
}

void LoadSourcePicture(const std::string& sourcePath, std::string& sourceExtension, TImage& workPicture,
                       const TToneFilter& tone)
{
    sourceExtension = SourceExtensionOf(sourcePath);
    const TPictureKind kind = PictureKindOf(sourceExtension);
    if (kind == TPictureKind::None)
        return;
    // The accepted extensions end with the blank, so the path has one to lose.
    const std::string fileName = WithoutFinalBlank(sourcePath);

    // Whether the tone has already run, row by row as the JPEG decoded.
    bool toned = false;
    if (kind == TPictureKind::Bmp) {
        workPicture.SetPicture(LoadBmpFile(fileName));
    } else {
        // The JPEG picture lives only as long as the decode: its bytes go
        // before the picture is worked on. The decoder widens palette
        // output to 24 bits and runs the row form of the tone on each row
        // as it comes, so the work picture takes at once what the steps
        // below would make of the decoded picture, and no second picture
        // is ever held.
        TJPEGImage jpeg;
        jpeg.LoadFromFile(fileName);
        const TRowFilter rowTone = tone ? tone.Row : nullptr;
        workPicture.SetPicture(jpeg.ToBitmap24(rowTone));
        toned = rowTone != nullptr;
    }

    // The temporary shares the work picture's pixels; converting writes a
    // new 24-bit bitmap and leaves the work picture as loaded until the end.
    TBitmap bitmap = workPicture.Picture();
    bitmap.ConvertTo24();
    if (tone && !toned) {
        // The work picture lets go of the shared pixels first, so the tone
        // changes them in place instead of copying the whole picture.
        if (bitmap.SharesPixelsWith(workPicture.Picture()))
            workPicture.ClearPicture();
        tone.Picture(bitmap);
    }
    workPicture.SetPicture(bitmap);
}

} // namespace porumeka
