#include "picture/Saving.h"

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

} // namespace porumeka
