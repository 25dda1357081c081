// Drawing surfaces over 24-bit bitmaps, and the renderer of a window's
// client area. Plain C++: the window only shows what these draw.
#pragma once

#include "platform/pictures/Bitmap.h"

#include <functional>

namespace porumeka {

// A canvas draws onto a target bitmap of 24 bits per pixel. The target is
// asked for afresh at every use, so a canvas over a window's client area
// always reads what the window currently shows. Every operation clips to
// the target: nothing is ever drawn outside a surface.
class TCanvas {
public:
    using TTargetFn = std::function<TBitmap&()>;
    using TChangedFn = std::function<void()>;
    // Makes a whole 24-bit picture the target's pixels, shared, when the
    // target is a whole 24-bit picture of its size; false, and nothing
    // changed, otherwise. A copy that would overwrite every pixel of the
    // target goes through it, so that the target's own pixels are neither
    // made nor written.
    using TReplaceFn = std::function<bool(const TBitmap& picture)>;

    TCanvas() = default;
    TCanvas(TTargetFn target, TChangedFn changed, TReplaceFn replace = {})
        : target_(std::move(target)), changed_(std::move(changed)), replace_(std::move(replace))
    {
    }

    bool Valid() const { return bool(target_); }
    TBitmap& Target() const { return target_(); }

    // `picture` at its own size with its top-left corner at (x, y); a part
    // of a picture is drawn where it stands in its picture.
    void Draw(int x, int y, const TBitmap& picture);
    // `picture` scaled to `dest` by nearest neighbour.
    void StretchDraw(const TRect& dest, const TBitmap& picture);
    // Copies `source` of `from` onto `dest` of this canvas; equal sizes copy
    // one to one. A whole 24-bit picture copied onto the whole of a target
    // that can take it is shared rather than copied: the pixels are the
    // same, and the first of the two to be written gets its own.
    void CopyRect(const TRect& dest, const TCanvas& from, const TRect& source);
    void FillRect(const TRect& rect, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

private:
    void Changed() const
    {
        if (changed_)
            changed_();
    }
    TTargetFn target_;
    TChangedFn changed_;
    TReplaceFn replace_;
};

// Draws `picture` scaled from its whole area onto `dest` of `target` (both
// 24-bit after conversion), clipped to `clip` and to the target. A part of
// a picture draws where it stands when its whole picture is scaled to
// `dest`; the rest of `dest` keeps its pixels.
void StretchBlit(TBitmap& target, const TRect& dest, const TRect& clip, const TBitmap& picture);

} // namespace porumeka
