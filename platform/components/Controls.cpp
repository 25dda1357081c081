/*
 * Keeps two separate relations between components: the owner, which decides lifetime, and the
 * parent, which decides placement, clipping and whether a control counts as showing. Setters on
 * controls and images store their new state and go through Changed, which passes the news to the
 * host unless a hidden control in the parent chain makes it pointless. Drawing is a separate pass:
 * RenderClientArea paints a background and walks the controls recursively into a 24-bit bitmap. An
 * image's blank canvas gets its white only when somebody needs the pixels, so both reading and
 * drawing go through LayPendingWhite.
 */
#include "platform/components/Controls.h"

#include <algorithm>

namespace porumeka {

TComponent::TComponent(TComponent* owner) : owner_(owner)
{
    if (owner_)
        owner_->owned_.push_back(this);
}

TComponent::~TComponent()
{
    // Owned components go first; only then does this one leave its owner's list. When the owner
    // itself is deleting it, owner_ is already null and that list is left alone.
    DestroyComponents();
    if (owner_) {
        auto& siblings = owner_->owned_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

void TComponent::DestroyComponents()
{
    // The list is emptied before the first delete, and each owner_ is cleared, so no child's
    // destructor erases from the vector being walked. Deletion runs in reverse order of creation:
    // A, B, C go as C, B, A.
    std::vector<TComponent*> owned;
    owned.swap(owned_);
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
        (*it)->owner_ = nullptr;
        delete *it;
    }
}

// Searches direct possessions only, not what they own in turn; the first of several equal names
// wins.
TComponent* TComponent::FindComponent(const std::string& name) const
{
    for (TComponent* c : owned_)
        if (c->name_ == name)
            return c;
    return nullptr;
}

TControl::~TControl()
{
    // Children are detached, not deleted, because a parent doesn't own them.
    host_ = nullptr;
    for (TControl* child : children_)
        child->parent_ = nullptr;
    if (parent_) {
        auto& c = parent_->children_;
        c.erase(std::remove(c.begin(), c.end(), this), c.end());
    }
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    if (left == left_ && top == top_ && width == width_ && height == height_)
        return;
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    Changed();
}

void TControl::SetVisible(bool visible)
{
    if (visible == visible_)
        return;
    visible_ = visible;
    // Passing true lets a control that has just hidden itself still be reported.
    Changed(true);
}

// Null detaches the control. The new child goes to the end of the list, so a panel draws it over
// its siblings; setting the same parent again therefore brings it to the front.
void TControl::SetParent(TControl* parent)
{
    if (parent_) {
        auto& c = parent_->children_;
        c.erase(std::remove(c.begin(), c.end(), this), c.end());
    }
    parent_ = parent;
    if (parent_)
        parent_->children_.push_back(this);
    Changed();
}

// Records the layout that ParentResized starts from. Every resize is computed from this origin and
// not from the current bounds, so rounding doesn't build up; a later SetBounds leaves the origin
// as it is.
void TControl::FixAnchorOrigin(int parentWidth, int parentHeight)
{
    origin_ = Rect(left_, top_, left_ + width_, top_ + height_);
    originParentWidth_ = parentWidth;
    originParentHeight_ = parentHeight;
}

namespace {

// One axis of the anchor rule: start and length of the control for a parent
// of `size`, given its origin [start, end) in a parent of `originSize`.
void AnchorAxis(bool near, bool far, int start, int end, int originSize, int size, int& outStart, int& outLength)
{
    // Example for a control at 10 to 90 in a parent of 100 that grows to 150: with both anchors it
    // starts at 10 with length 130, with far alone at 60 with length 80, with neither at 35 with
    // length 80. With both anchors a small parent can make the length negative; RenderControl
    // skips such a control.
    const int length = end - start;
    if (near && far) {
        outStart = start;
        outLength = size - (originSize - end) - start;
    } else if (far) {
        outStart = size - (originSize - start);
        outLength = length;
    } else if (near) {
        outStart = start;
        outLength = length;
    } else {
        // Centre kept at the same fraction of the parent.
        const long long centre2 = (2LL * start + length) * size / (originSize > 0 ? originSize : 1);
        outStart = int((centre2 - length) / 2);
        outLength = length;
    }
}

} // namespace

void TControl::ParentResized(int parentWidth, int parentHeight)
{
    int left, top, width, height;
    AnchorAxis(anchors_ & akLeft, anchors_ & akRight, origin_.Left, origin_.Right, originParentWidth_, parentWidth,
               left, width);
    AnchorAxis(anchors_ & akTop, anchors_ & akBottom, origin_.Top, origin_.Bottom, originParentHeight_,
               parentHeight, top, height);
    SetBounds(left, top, width, height);
}

void TControl::Changed(bool visibilityChanged)
{
    if (!host_)
        return;
    // After a visibility change the walk starts at the parent, since the control's own flag may
    // just have become false.
    for (const TControl* c = visibilityChanged ? parent_ : this; c; c = c->parent_)
        if (!c->visible_)
            return;
    host_->ControlChanged();
}

void TImage::SetStretch(bool on)
{
    if (on == stretch_)
        return;
    stretch_ = on;
    Changed();
}

void TImage::SetPicture(const TBitmap& picture)
{
    picture_ = picture;
    hasPicture_ = true;
    // A white fill still pending would otherwise erase the new picture at the next access.
    whitePending_ = false;
    // A part of a picture sizes the control as its whole picture would.
    if (autoSize_ && picture.PictureWidth() > 0 && picture.PictureHeight() > 0)
        SetBounds(Left(), Top(), picture.PictureWidth(), picture.PictureHeight());
    // Needed even after SetBounds, which stays silent when the new picture has the old size.
    Changed();
}

void TImage::ClearPicture()
{
    picture_ = TBitmap();
    hasPicture_ = false;
    whitePending_ = false;
    Changed();
}

const TBitmap& TImage::Picture() const
{
    LayPendingWhite();
    return picture_;
}

void TImage::LayPendingWhite() const
{
    if (!whitePending_)
        return;
    whitePending_ = false;
    picture_.Fill24(255, 255, 255);
}

TCanvas& TImage::Canvas()
{
    // The first use of the canvas makes a bitmap of the control's size, with its white still owed.
    if (!hasPicture_) {
        picture_ = TBitmap(std::max(Width(), 0), std::max(Height(), 0), TPixelFormat::pf24bit);
        hasPicture_ = true;
        whitePending_ = true;
        Changed();
    }
    // Built once and kept: the callbacks look up picture_ at each call, so the canvas stays valid
    // after the picture is replaced.
    if (!canvas_.Valid())
        canvas_ = TCanvas(
            [this]() -> TBitmap& {
                LayPendingWhite();
                return picture_;
            },
            [this]() { Changed(); },
            [this](const TBitmap& picture) {
                // Takes a picture that covers the whole bitmap by plain assignment, which also
                // makes the pending white unnecessary. False leaves picture_ untouched.
                if (picture.Width() != picture_.Width() || picture.Height() != picture_.Height() ||
                    picture_.PixelFormat() != TPixelFormat::pf24bit || !picture_.IsWhole())
                    return false;
                picture_ = picture;
                whitePending_ = false;
                return true;
            });
    return canvas_;
}

namespace {

// The origin is the parent's top left corner in target pixels, and `clip` is the part of the
// parent that can be seen.
void RenderControl(const TControl* control, TBitmap& target, int originX, int originY, const TRect& clip)
{
    if (!control->Visible())
        return;
    const TRect bounds = Rect(originX + control->Left(), originY + control->Top(),
                              originX + control->Left() + control->Width(),
                              originY + control->Top() + control->Height());
    const TRect inside{std::max(bounds.Left, clip.Left), std::max(bounds.Top, clip.Top),
                       std::min(bounds.Right, clip.Right), std::min(bounds.Bottom, clip.Bottom)};
    if (inside.Width() <= 0 || inside.Height() <= 0)
        return;
    if (auto image = dynamic_cast<const TImage*>(control)) {
        if (!image->HasPicture() || image->Picture().Empty())
            return;
        const TBitmap& p = image->Picture();
        const TRect dest = image->Stretch() ? bounds
                                            : Rect(bounds.Left, bounds.Top, bounds.Left + p.PictureWidth(),
                                                   bounds.Top + p.PictureHeight());
        StretchBlit(target, dest, inside, p);
    } else if (auto panel = dynamic_cast<const TPanel*>(control)) {
        // The colour is packed as 0xRRGGBB: 0x102030 is passed on as 16, 32, 48.
        const std::uint32_t c = panel->Color();
        TCanvas([&target]() -> TBitmap& { return target; }, {})
            .FillRect(inside, std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c));
        // The panel's visible part becomes the clip, so children can't paint outside it.
        for (const TControl* child : panel->Children())
            RenderControl(child, target, bounds.Left, bounds.Top, inside);
    } else if (dynamic_cast<const TButton*>(control)) {
        // A plain face with a dark border; the program never shows its button.
        TCanvas canvas([&target]() -> TBitmap& { return target; }, {});
        canvas.FillRect(inside, 64, 64, 64);
        // The face is inset from the full bounds, not from the clipped part, so an edge cut off by
        // the clip shows no border there.
        canvas.FillRect(Rect(std::max(bounds.Left + 1, inside.Left), std::max(bounds.Top + 1, inside.Top),
                             std::min(bounds.Right - 1, inside.Right), std::min(bounds.Bottom - 1, inside.Bottom)),
                        240, 240, 240);
    }
}

} // namespace

void RenderClientArea(const std::vector<TControl*>& controls, TBitmap& target, int width, int height,
                      std::uint32_t background)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    // A bitmap that already fits is reused from one call to the next.
    if (target.Width() != width || target.Height() != height || target.PixelFormat() != TPixelFormat::pf24bit)
        target = TBitmap(width, height, TPixelFormat::pf24bit);
    target.Fill24(std::uint8_t(background >> 16), std::uint8_t(background >> 8), std::uint8_t(background));
    const TRect clip = Rect(0, 0, width, height);
    for (const TControl* c : controls)
        RenderControl(c, target, 0, 0, clip);
}

} // namespace porumeka
