// The Qt edge's window beneath a form: a top-level QWidget that shows the
// form's client bitmap. While it only moves it bypasses the window manager;
// its hand-over to the manager (HandOver.h) runs when the form settles.
#pragma once

#include "platform/components/NativeWindow.h"
#include "platform/qt/HandOver.h"

#include <QMargins>

#include <memory>

class QIcon;
class QWidget;

namespace porumeka {

class TWindowWidget;

// A bitmap as a window icon; a null icon for an empty bitmap.
QIcon IconOf(const TBitmap& icon);

class TQtWindow : public TNativeWindow {
public:
    explicit TQtWindow(TForm& form);
    ~TQtWindow() override;

    // The Qt window of `form`, for the boxes that must stand over it; every
    // form's window on this edge is a TQtWindow.
    static TQtWindow& Of(const TForm& form);
    QWidget* Widget() const;

    int Left() const override;
    int Top() const override;
    int Width() const override;
    int Height() const override;
    void SetLeft(int left) override;
    void SetTop(int top) override;
    void SetClientSize(int width, int height) override;

    bool Visible() const override;
    void Show() override;
    void Hide() override;

    void SetCaption(const std::string& caption) override;
    void SetBorderStyle(TBorderStyle style) override;
    void SetStayOnTop(bool on) override;
    void SetFont(const std::string& family, int pixelHeight) override;
    void SetIcon(const TBitmap& icon) override;

    void Invalidate() override;
    void Settle() override;

private:
    friend class TWindowWidget;
    void MoveTo(int left, int top, bool leftGiven);
    QMargins FrameKnown() const;
    void ApplyMove();

    TForm& form_;
    std::unique_ptr<TWindowWidget> widget_;
    mutable TX11HandOver handOver_; // asked for its frame as the outer size is read
    int requestedLeft_ = 0;
    int requestedTop_ = 0;
    bool moved_ = false;
    bool movePending_ = false; // an ApplyMove is queued
    bool leftGiven_ = false;   // since the native window last moved
    bool topGiven_ = false;
    bool settled_ = false;
};

} // namespace porumeka
