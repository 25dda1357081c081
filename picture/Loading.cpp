#include "picture/Loading.h"

#include "platform/BmpReader.h"
#include "platform/Jpeg.h"
#include "platform/Paths.h"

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

void LoadSourcePicture(const std::string& sourcePath, std::string& sourceExtension, TImage& workPicture,
                       TRowTone tone, TScreenKind screen, TPartRequest part)
{
    sourceExtension = SourceExtensionOf(sourcePath);
    const TPictureKind kind = PictureKindOf(sourceExtension);
    if (kind == TPictureKind::None)
        return;
    // The accepted extensions end with the blank, so the path has one to lose.
    const std::string fileName = WithoutFinalBlank(sourcePath);
    // `part` is asked of the picture as the window shows it, and the readers
    // serve it in the picture as stored: the two are the same picture as
    // long as nothing turns it on the way. A reader that turns a picture
    // (by an orientation tag) must ask for the stored picture's part that
    // turns into `part`, and turn that.

    if (kind == TPictureKind::Jpeg) {
        // The JPEG picture lives only as long as the decode: its bytes go
        // before the picture is worked on. Each band of rows is toned, and
        // palette output widened, as it comes, so the work picture takes the
        // finished 24-bit picture at once and no second picture is ever held.
        TJPEGImage jpeg;
        jpeg.LoadFromFile(fileName);
        TBitmapSink picture;
        TWidenSink widened(picture);
        TToneSink toned(widened, tone);
        jpeg.Decode(toned, screen, part);
        workPicture.SetPicture(picture.Take());
        return;
    }

    workPicture.SetPicture(LoadBmpFile(fileName, part));
    // The temporary shares the work picture's pixels; converting writes a
    // new 24-bit bitmap and leaves the work picture as loaded until the end.
    TBitmap bitmap = workPicture.Picture();
    bitmap.ConvertTo24();
    if (tone && !bitmap.Empty()) {
        // The work picture lets go of the shared pixels first, so that the
        // rows are toned in place instead of the whole picture copied.
        if (bitmap.SharesPixelsWith(workPicture.Picture()))
            workPicture.ClearPicture();
        TBitmapSink picture(std::move(bitmap));
        TToneSink toned(picture, tone);
        SendRows(picture.Bitmap(), toned);
        bitmap = picture.Take();
    }
    workPicture.SetPicture(bitmap);
}

} // namespace porumeka
