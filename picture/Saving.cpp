/*
 * Names the output picture after its source and writes it in the source's folder, stopping with an
 * error when that name already leads to the source.
 */
#include "picture/Saving.h"

#include "platform/formats/Jpeg.h"
#include "platform/system/Exception.h"
#include "platform/system/FileIO.h"
#include "platform/system/Paths.h"

namespace porumeka {

std::string OutputPathFor(const std::string& sourcePath)
{
    return FolderOf(sourcePath) + "ポルメカ ～ " + TitleOf(sourcePath) + ".jpg";
}

std::string SavedMessage(int pictureAreaWidth, int pictureAreaHeight)
{
    return std::to_string(pictureAreaWidth) + " x " + std::to_string(pictureAreaHeight) +
           " のポルメカ形式で保存しました。";
}

void CheckOutputIsNotTheSource(const std::string& outputPath, const std::string& sourcePath)
{
    // The blank is no part of the file's name, so the comparison drops it.
    if (SameFile(outputPath, WithoutFinalBlank(sourcePath)))
        throw EFCreateError(outputPath);
}

std::string SaveBesideSource(const TJPEGImage& jpeg, const std::string& sourcePath)
{
    std::string output = OutputPathFor(sourcePath);
    // Checked before anything is written, so a refusal leaves the source as it was.
    CheckOutputIsNotTheSource(output, sourcePath);
    jpeg.SaveToFile(output, WithoutFinalBlank(sourcePath));
    return output;
}

} // namespace porumeka
