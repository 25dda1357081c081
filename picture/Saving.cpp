#include "picture/Saving.h"

#include "platform/Paths.h"

namespace porumeka {

namespace {

// Position just past the last folder separator of `path`; 0 when none.
std::size_t AfterLastDelimiter(const std::string& path)
{
    for (std::size_t i = path.size(); i-- > 0;)
        if (IsPathDelimiter(path[i]))
            return i + 1;
    return 0;
}

} // namespace

std::string OutputPathFor(const std::string& sourcePath)
{
    const std::string folder = sourcePath.substr(0, AfterLastDelimiter(sourcePath));
    std::string renamed = sourcePath + ".jpg";
    for (std::size_t i = sourcePath.size(); i-- > 0;) {
        if (sourcePath[i] == '.') {
            renamed = sourcePath.substr(0, i) + ".jpg";
            break;
        }
        if (IsPathDelimiter(sourcePath[i]))
            break;
    }
    return folder + "ポルメカ ～ " + renamed.substr(AfterLastDelimiter(renamed));
}

std::string SavedMessage(int pictureAreaWidth, int pictureAreaHeight)
{
    return std::to_string(pictureAreaWidth) + " x " + std::to_string(pictureAreaHeight) +
           " のポルメカ形式で保存しました。";
}

} // namespace porumeka
