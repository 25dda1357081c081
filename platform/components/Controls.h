// Components and controls: the objects a window description creates. Plain
// C++; the window (Form.h) hosts them, and the renderer below draws them.
#pragma once

#include "platform/pictures/Bitmap.h"
#include "platform/pictures/Canvas.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace porumeka {

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

// Owns the components made for it and destroys them with itself.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    TComponent* Owner() const { return owner_; }
    TComponent* FindComponent(const std::string& name) const;

protected:
    // Destroys the owned components now, last made first.
    void DestroyComponents();

private:
    std::string name_;
    TComponent* owner_;
    std::vector<TComponent*> owned_; // destroyed in reverse order of creation
};

enum TAnchorKind : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = unsigned;

// Told whenever a control's look changes, so the client area is drawn anew.
class TControlHost {
public:
    virtual void ControlChanged() = 0;

protected:
    ~TControlHost() = default;
};

class TControl : public TComponent {
public:
    explicit TControl(TComponent* owner) : TComponent(owner) {}
    ~TControl() override;

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetBounds(int left, int top, int width, int height);
    void SetWidth(int width) { SetBounds(left_, top_, width, height_); }
    void SetHeight(int height) { SetBounds(left_, top_, width_, height); }

    bool Visible() const { return visible_; }
    void SetVisible(bool visible);

    TAnchors Anchors() const { return anchors_; }
    void SetAnchors(TAnchors anchors) { anchors_ = anchors; }

    // The bounds and parent size from which anchored distances are kept.
    void FixAnchorOrigin(int parentWidth, int parentHeight);
    // Re-lays the control for a parent client area of the given size: each
    // anchored edge keeps its distance from that parent edge as it was at the
    // anchor origin; an axis with neither edge anchored keeps the control's
    // centre at the same fraction of the parent.
    void ParentResized(int parentWidth, int parentHeight);

    TControl* Parent() const { return parent_; }
    void SetParent(TControl* parent);
    const std::vector<TControl*>& Children() const { return children_; }

    void SetHost(TControlHost* host) { host_ = host; }

protected:
    // Tells the host, unless the control lies inside a hidden one and so
    // can't change what the window shows.
    void Changed(bool visibilityChanged = false);

private:
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool visible_ = true;
    TAnchors anchors_ = akLeft | akTop;
    TRect origin_{};
    int originParentWidth_ = 0, originParentHeight_ = 0;
    TControl* parent_ = nullptr;
    std::vector<TControl*> children_;
    TControlHost* host_ = nullptr;
};

// A picture control. It holds at most one picture.
class TImage : public TControl {
public:
    explicit TImage(TComponent* owner) : TControl(owner) {}

    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool on) { autoSize_ = on; }
    bool Stretch() const { return stretch_; }
    void SetStretch(bool on);

    bool HasPicture() const { return hasPicture_; }
    const TBitmap& Picture() const;
    // Puts a copy of `picture` into the control. With auto-size on the
    // control takes the picture's size when both of its sides are above
    // zero: the whole picture's size for a part of one.
    void SetPicture(const TBitmap& picture);
    // Drops the picture; the control keeps its size.
    void ClearPicture();

    // A canvas over the picture. A control without a picture first gets a
    // white 24-bit bitmap of its current size, which keeps that size however
    // the control is resized later.
    TCanvas& Canvas();

private:
    // Lays the white of a blank made by Canvas() once its pixels are wanted.
    void LayPendingWhite() const;

    bool autoSize_ = false;
    bool stretch_ = false;
    bool hasPicture_ = false;
    // A blank's white is laid when its pixels are first read or drawn on,
    // and not at all when a copy replaces every one of them first: until
    // then the blank's pages are allocated but untouched.
    mutable bool whitePending_ = false;
    mutable TBitmap picture_;
    TCanvas canvas_;
};

class TPanel : public TControl {
public:
    explicit TPanel(TComponent* owner) : TControl(owner) {}
    // Colour as red, green, blue.
    std::uint32_t Color() const { return color_; }
    void SetColor(std::uint32_t rgb) { color_ = rgb; }

private:
    std::uint32_t color_ = 0xFFFFFF;
};

class TButton : public TControl {
public:
    explicit TButton(TComponent* owner) : TControl(owner) {}
    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string caption) { caption_ = std::move(caption); }
    TNotifyEvent OnClick;

private:
    std::string caption_;
};

// Draws a client area of width x height: the background colour (red, green,
// blue), then each visible control in
// order, children of a panel inside the panel. Picture controls without a
// picture draw nothing; stretched ones scale their picture to their size,
// the others draw it at natural size from their top-left corner.
void RenderClientArea(const std::vector<TControl*>& controls, TBitmap& target, int width, int height,
                      std::uint32_t background = 0xFFFFFF);

} // namespace porumeka
