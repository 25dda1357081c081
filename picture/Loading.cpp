#include "picture/Loading.h"

#include "platform/formats/BmpReader.h"
#include "platform/formats/Heif.h"
#include "platform/formats/Jpeg.h"
#include "platform/formats/Png.h"
#include "platform/formats/WebP.h"
#include "platform/pictures/ColourProfile.h"
#include "platform/pictures/Orientation.h"
#include "platform/system/Paths.h"

#include <algorithm>
#include <cctype>
#include <memory>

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

namespace {

// The reader the extension names, opened on the file. A JPEG is read as
// it is decoded when `jpegReading` says so.
std::unique_ptr<TPictureReader> OpenReader(TPictureKind kind, const std::string& fileName, TScreenKind screen,
                                           TJpegReading jpegReading)
{
    switch (kind) {
    case TPictureKind::Bmp: return std::make_unique<TBmpReader>(fileName);
    case TPictureKind::Jpeg: return std::make_unique<TJpegReader>(fileName, screen, jpegReading);
    case TPictureKind::Png: return std::make_unique<TPngReader>(fileName);
    case TPictureKind::WebP: return std::make_unique<TWebPReader>(fileName);
    case TPictureKind::Heif: return std::make_unique<THeifReader>(fileName);
    case TPictureKind::None: break;
    }
    return nullptr;
}

// What both ways of loading share: the extension picks the reader (none,
// and nothing is loaded), `read` sends the reader's rows through its stages
// into `picture`, and the picture, turned as its orientation says, becomes
// the work picture. The reader, and the file's bytes it may hold, go
// before the turn.
template <typename TRead>
void LoadThrough(const std::string& sourcePath, std::string& sourceExtension, TImage& workPicture,
                 TScreenKind screen, TJpegReading jpegReading, TRead read)
{
    sourceExtension = SourceExtensionOf(sourcePath);
    const TPictureKind kind = PictureKindOf(sourceExtension);
    if (kind == TPictureKind::None)
        return;
    // The accepted extensions end with the blank, so the path has one to lose.
    const std::string fileName = WithoutFinalBlank(sourcePath);
    TBitmapSink picture;
    TOrientation orientation = TOrientation::Upright;
    {
        const std::unique_ptr<TPictureReader> reader = OpenReader(kind, fileName, screen, jpegReading);
        orientation = reader->Orientation();
        read(*reader, kind, orientation, picture);
    }
    workPicture.SetPicture(Oriented(picture.Take(), orientation));
}

} // namespace

void LoadSourcePicture(const std::string& sourcePath, std::string& sourceExtension, TImage& workPicture,
                       TRowTone tone, TScreenKind screen, TPartRequest part)
{
    // Every reader goes through the same stages, in this order: the reader
    // hands over the rows of the stored picture (of the stored part that
    // turns into `part`, when there is one); the cut keeps that part; its
    // colours are made sRGB's where the file's profile says they are
    // others, so that only the part is converted; the tone changes each
    // band of rows as it comes (these two change a palette row's colours
    // rather than its pixels); palette rows are widened to 24 bits; the
    // rows land in one bitmap; last, the picture is turned as its
    // orientation says, so that its size and everything drawn or saved from
    // it follow the turned picture. The colours and the tone change each
    // pixel by its colour alone, so changing them before the turn gives what
    // changing them after it would. Only a turn that swaps the sides holds a
    // second picture, for as long as it takes.
    LoadThrough(sourcePath, sourceExtension, workPicture, screen, TJpegReading::WholeFile,
                [&](TPictureReader& reader, TPictureKind, TOrientation orientation, TBitmapSink& picture) {
                    const TPartRequest stored = StoredPartRequest(part, orientation);
                    TWidenSink widened(picture);
                    TToneSink toned(widened, tone);
                    TColourSink coloured(toned);
                    TCutSink cut(coloured, stored);
                    reader.ReadRows(cut, stored);
                });
}

void LoadScaledSourcePicture(const std::string& sourcePath, std::string& sourceExtension, TImage& workPicture,
                             TRowTone tone, TScreenKind screen, const TScaleRequest& scaleTo)
{
    // The size is asked of the turned picture; the stored picture is
    // scaled to the stored size that turns into it, and turned once it is
    // small. The rows pass through the same stages from every reader, in
    // this order: made sRGB's where the file's profile says other colours,
    // palette rows widened, scaled, toned, into the picture; the scale
    // averages sRGB's levels and takes 24-bit rows, and the tone then has
    // the fewest pixels to change. The scale holds a few rows, and a JPEG,
    // decoded a few rows at a time, is read from its file as they come
    // rather than held whole.
    LoadThrough(sourcePath, sourceExtension, workPicture, screen, TJpegReading::AsDecoded,
                [&](TPictureReader& reader, TPictureKind kind, TOrientation orientation, TBitmapSink& picture) {
                    const TPictureSize stored = reader.Size();
                    const bool swap = SwapsSides(orientation);
                    const TPictureSize seen =
                        scaleTo(swap ? stored.Height : stored.Width, swap ? stored.Width : stored.Height);
                    const TPictureSize size = swap ? TPictureSize{seen.Height, seen.Width} : seen;
                    TToneSink toned(picture, tone);
                    // A decoder's rows are scaled on a thread beside it; a
                    // BMP's rows, which reading only copies from the file,
                    // are scaled where they land: the copy costs about what
                    // the scale does, and the thread would first have to
                    // fetch each row from the reading core's cache.
                    TScaleSink scaled(toned, size.Width, size.Height, ScaleForm(),
                                      kind == TPictureKind::Bmp ? TScaleWork::Inline : TScaleWork::ByItself);
                    TWidenSink widened(scaled);
                    TColourSink coloured(widened);
                    reader.ReadReducedRows(coloured, size.Width, size.Height);
                });
}

} // namespace porumeka
