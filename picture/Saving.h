// Where the framed picture is saved.
#pragma once

#include <string>

namespace porumeka {

class TJPEGImage;

// The output path for a source path: the source's folder, then
// "ポルメカ ～ ", then the source's name with its last extension replaced
// by ".jpg" (appended when there is none, after the final blank).
std::string OutputPathFor(const std::string& sourcePath);

// The saved-message for a picture area of width x height.
std::string SavedMessage(int pictureAreaWidth, int pictureAreaHeight);

// Throws the creation error for `outputPath` when a file of that name is
// the source picture itself (a link to it, or a second name of it): the
// framed picture goes beside the source, never over it. `sourcePath` ends
// with the blank the program appends.
void CheckOutputIsNotTheSource(const std::string& outputPath, const std::string& sourcePath);

// Saves the framed picture as the save operation does: under
// OutputPathFor(sourcePath), never over the source itself, and a new file no
// more readable than the source picture. Returns the output path. Throws
// EFCreateError or EJPEG as TJPEGImage::SaveToFile does.
std::string SaveBesideSource(const TJPEGImage& jpeg, const std::string& sourcePath);

} // namespace porumeka
