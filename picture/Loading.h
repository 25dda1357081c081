// Loading the dropped picture into the work picture.
#pragma once

#include "platform/Bitmap.h"
#include "platform/Controls.h"
#include "platform/Jpeg.h"

#include <functional>
#include <string>
#include <type_traits>

namespace porumeka {

// The extension of `sourcePath`: from its last '.' to the end, trailing
// blank included, when the last of '.' and the folder separator is a '.';
// empty otherwise.
std::string SourceExtensionOf(const std::string& sourcePath);

enum class TPictureKind { None, Bmp, Jpeg };

// The reader for an extension, by its text alone: ".BMP ", ".JPG " and
// ".JPEG " in any letter case; None for anything else.
TPictureKind PictureKindOf(const std::string& sourceExtension);

// The filter of the toned edition. `Picture` is the filter as the edition
// names it, run on the whole 24-bit temporary. `Row`, when given, is the
// same change for one row; loading then runs it on each row of a JPEG as
// the row is decoded, while it is still in the cache, instead of a second
// pass over the whole picture. The two must make the same pixels. Without
// `Picture` there is no filter.
struct TToneFilter {
    std::function<void(TBitmap&)> Picture;
    TRowFilter Row = nullptr;

    TToneFilter() = default;
    TToneFilter(std::nullptr_t) {}
    TToneFilter(std::function<void(TBitmap&)> picture, TRowFilter row = nullptr)
        : Picture(std::move(picture)), Row(Picture ? row : nullptr)
    {
    }
    // Any callable on a bitmap, as the whole-picture form alone.
    template <typename F, typename = std::enable_if_t<std::is_invocable_v<F&, TBitmap&> &&
                                                      !std::is_same_v<std::decay_t<F>, TToneFilter>>>
    TToneFilter(F picture) : Picture(std::move(picture))
    {
    }
    explicit operator bool() const { return bool(Picture); }
};

// Gives `image` the settings the window description gives the work
// picture: 600 x 600 at the top-left corner, auto-size and stretch on. For
// loading a picture outside the window, as the window would.
void SetUpAsWorkPicture(TImage& image);

// The toned edition's filter: the warm tone, whole picture and row form.
TToneFilter WarmToneFilter();

// Reads the picture named by `sourcePath` (less its final blank) into
// `workPicture` as a 24-bit bitmap, passing it through `tone` when one is
// given. Sets `sourceExtension`. An extension that is not accepted loads
// nothing and says nothing. Throws the reader's exception on failure,
// leaving the work picture as the failing step left it.
void LoadSourcePicture(const std::string& sourcePath, std::string& sourceExtension, TImage& workPicture,
                       const TToneFilter& tone);

} // namespace porumeka
