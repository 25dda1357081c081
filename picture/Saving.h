// Where the framed picture is saved.
#pragma once

#include <string>

namespace porumeka {

// The output path for a source path: the source's folder, then
// "ポルメカ ～ ", then the source's name with its last extension replaced
// by ".jpg" (appended when there is none, after the final blank).
std::string OutputPathFor(const std::string& sourcePath);

// The saved-message for a picture area of width x height.
std::string SavedMessage(int pictureAreaWidth, int pictureAreaHeight);

} // namespace porumeka
