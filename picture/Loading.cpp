#include "picture/Loading.h"

#include "platform/formats/BmpReader.h"
#include "platform/formats/Heif.h"
#include "platform/pictures/ColourProfile.h"
#include "platform/formats/Jpeg.h"
#include "platform/pictures/Orientation.h"
#include "platform/system/Paths.h"
#include "platform/formats/Png.h"
#include "platform/formats/WebP.h"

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
    if (upper == ".PNG ")
        return TPictureKind::Png;
    if (upper == ".WEBP ")
        return TPictureKind::WebP;
    if (upper == ".HEIC " || upper == ".HEIF " || upper == ".AVIF ")
        return TPictureKind::Heif;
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
    // The readers give the pixels as stored; the picture is turned as its
    // orientation says before the work picture takes it, so that its size
    // and everything drawn or saved from it follow the turned picture.
    // `part` is asked of the turned picture: a reader that can read a part
    // is asked for the stored part that turns into it.
    if (kind == TPictureKind::Jpeg) {
        // The JPEG picture lives only as long as the decode: its bytes go
        // before the picture is worked on. Each band of rows is toned, and
        // palette output widened, as it comes, so the work picture takes the
        // finished 24-bit picture at once. The tone changes each pixel by its
        // colour alone, so toning before the turn gives what toning after it
        // would. The colours are made sRGB's before the tone, where the file's
        // profile says they are others. Only a turn that swaps the sides
        // holds a second picture, for as long as it takes.
        TBitmapSink picture;
        TOrientation orientation = TOrientation::Upright;
        {
            TJPEGImage jpeg;
            jpeg.LoadFromFile(fileName);
            orientation = OrientationOf(jpeg.Orientation());
            TWidenSink widened(picture);
            TToneSink toned(widened, tone);
            TColourSink coloured(toned);
            jpeg.Decode(coloured, screen, StoredPartRequest(part, orientation));
        }
        workPicture.SetPicture(Oriented(picture.Take(), orientation));
        return;
    }

    if (kind == TPictureKind::Heif) {
        // libheif hands the picture over turned as the file says, so the
        // part is asked of it as it is; its rows are converted to sRGB and
        // toned as they come.
        TBitmapSink picture;
        TToneSink toned(picture, tone);
        TColourSink coloured(toned);
        LoadHeifFile(fileName, coloured, part);
        workPicture.SetPicture(picture.Take());
        return;
    }

    if (kind == TPictureKind::Png || kind == TPictureKind::WebP) {
        // libpng and libwebp make the whole picture; of it the work picture
        // keeps only the part asked for, cut out before the turn so that
        // only the part is turned.
        TStoredPicture stored = kind == TPictureKind::Png ? LoadPngFile(fileName) : LoadWebPFile(fileName);
        TBitmap pixels = std::move(stored.Pixels);
        if (part && !pixels.Empty())
            pixels = pixels.Part(
                PartOf(StoredPartRequest(part, stored.Orientation), pixels.Width(), pixels.Height()));
        // The colours the file's profile says, in place in the part kept.
        if (!stored.IccProfile.empty() && !pixels.Empty()) {
            TBitmapSink converted(std::move(pixels));
            TColourSink colour(converted);
            SendRows(converted.Bitmap(), colour, stored.IccProfile);
            pixels = converted.Take();
        }
        workPicture.SetPicture(Oriented(std::move(pixels), stored.Orientation));
    } else {
        workPicture.SetPicture(LoadBmpFile(fileName, part));
    }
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

void LoadScaledSourcePicture(const std::string& sourcePath, std::string& sourceExtension, TImage& workPicture,
                             TRowTone tone, TScreenKind screen, const TScaleRequest& scaleTo)
{
    sourceExtension = SourceExtensionOf(sourcePath);
    const TPictureKind kind = PictureKindOf(sourceExtension);
    if (kind == TPictureKind::None)
        return;
    const std::string fileName = WithoutFinalBlank(sourcePath);
    // The size is asked of the turned picture; the stored picture is
    // scaled to the stored size that turns into it, and turned once it is
    // small. The rows pass through the same stages from every reader:
    // made sRGB's where the file's profile says other colours, palette rows
    // widened, scaled, toned, into the picture.
    const auto storedSize = [&scaleTo](int width, int height, TOrientation o) {
        const bool swap = SwapsSides(o);
        const TPictureSize seen = scaleTo(swap ? height : width, swap ? width : height);
        return swap ? TPictureSize{seen.Height, seen.Width} : seen;
    };
    TBitmapSink picture;
    TToneSink toned(picture, tone);
    TOrientation orientation = TOrientation::Upright;
    if (kind == TPictureKind::Jpeg) {
        TJPEGImage jpeg;
        jpeg.LoadFromFile(fileName);
        orientation = OrientationOf(jpeg.Orientation());
        const TPictureSize size = storedSize(jpeg.Width(), jpeg.Height(), orientation);
        TScaleSink scaled(toned, size.Width, size.Height);
        TWidenSink widened(scaled);
        TColourSink coloured(widened);
        jpeg.DecodeReduced(coloured, screen, size.Width, size.Height);
    } else {
        TStoredPicture stored;
        if (kind == TPictureKind::Png) {
            stored = LoadPngFile(fileName);
        } else if (kind == TPictureKind::WebP) {
            stored = LoadWebPFile(fileName);
        } else if (kind == TPictureKind::Heif) {
            // Turned by libheif, and made sRGB's as it comes.
            TBitmapSink whole;
            TColourSink coloured(whole);
            LoadHeifFile(fileName, coloured);
            stored.Pixels = whole.Take();
        } else {
            stored.Pixels = LoadBmpFile(fileName);
        }
        orientation = stored.Orientation;
        const TPictureSize size = storedSize(stored.Pixels.Width(), stored.Pixels.Height(), orientation);
        TScaleSink scaled(toned, size.Width, size.Height);
        TWidenSink widened(scaled);
        TColourSink coloured(widened);
        SendRows(stored.Pixels, coloured, stored.IccProfile);
    }
    workPicture.SetPicture(Oriented(picture.Take(), orientation));
}

} // namespace porumeka
