#include "picture/Saving.h"

#include "platform/Exception.h"
#include "platform/FileIO.h"
#include "platform/Paths.h"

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
    if (SameFile(outputPath, WithoutFinalBlank(sourcePath)))
        throw EFCreateError(outputPath);
}

} // namespace porumeka
