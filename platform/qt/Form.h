// The form: a top-level window built from a window description. It owns its
// controls; one renderer draws them into the client-area bitmap, which the
// window shows and which the form's canvas reads.
#pragma once

#include "platform/pictures/Canvas.h"
#include "platform/components/Controls.h"
#include "platform/system/Exception.h"
#include "platform/components/FormDescription.h"

#include <QPoint>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace porumeka {

class TForm;
class TFormWidget;
class TX11Cover;
}
class QEventLoop;
class QIcon;
class QWidget;
namespace porumeka {

// A bitmap as a window icon; a null icon for an empty bitmap.
QIcon IconOf(const TBitmap& icon);


class TForm : public TDescribedForm {
public:
    // Builds the window, its settings and its controls from the class's
    // description and binds the description's events; throws when the
    // description names a handler the class doesn't publish.
    TForm(TComponent* owner, const TFormClass& formClass);
    ~TForm() override;

    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string caption) override;

    int ClientWidth() const { return clientWidth_; }
    int ClientHeight() const { return clientHeight_; }
    // Re-lays the controls at once, inside the call.
    void SetClientWidth(int width) override;
    void SetClientHeight(int height) override;

    // The outer rectangle, caption and border included: its size as the
    // desktop reports it, its top-left corner where it was last moved to.
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetLeft(int left);
    void SetTop(int top);

    bool Visible() const;
    void Show();
    void Hide();
    // Asks the window to close: it hides; if it is the application's main
    // window, the application ends its message loop.
    void Close();

    // The client area exactly as the window shows it.
    TCanvas& Canvas();
    // While it only moves, the window keeps the window manager out of its
    // way: no manager pulls it onto the screen, holds it back or frames it
    // late, so it is seen exactly where it is put. It settles, becoming an
    // ordinary framed window with the client area where it is, when its
    // client area is captured or a box is to stand over it.
    void Settle();
    const TBitmap& ClientBitmap();
    // The native window, made (still hidden) when it doesn't exist yet.
    std::uintptr_t Handle();
    // The Qt window, for boxes that must stand over it.
    QWidget* Widget() const;

    // Runs the creation event, OnCreate; the application calls it once
    // construction has completed. An exception from it is shown and swallowed.
    void DoCreate();

    // Controls at the window's top level, in the description's order: the
    // order in which they are drawn.
    const std::vector<TControl*>& Controls() const { return controls_; }
    void AddControl(TControl* control, TControl* parent) override;
    TDescribedTimer* NewTimer() override;

    void ControlChanged() override;

    // Window settings from the description.
    void SetColor(std::uint32_t rgb) override { color_ = rgb; }
    void SetBorderStyle(TBorderStyle style) override;
    void SetStayOnTop(bool on) override;
    void SetFontName(const std::string& family, int pixelHeight) override;
    void SetIconBitmap(const TBitmap& icon) override;

    // How many times the client area has been drawn: the renderer runs only
    // when a control's look changed, never because the window moved.
    int RenderCount() const { return renderCount_; }

protected:
    // The control named `name`, of kind C; throws when there is none.
    template <class C>
    C* Component(const std::string& name) const
    {
        if (auto c = dynamic_cast<C*>(FindComponent(name)))
            return c;
        throw Exception("ウィンドウの記述に " + name + " がありません");
    }

private:
    friend class TFormWidget;
    void Relayout();
    void ApplyFixedSize();
    void MoveTo(int left, int top, bool leftGiven);
    static void Pause(int ms, QEventLoop* loop = nullptr);
    void ApplyMove();
    void DropCover();

    std::unique_ptr<TFormWidget> widget_;
    std::string caption_;
    int requestedLeft_ = 0;
    int requestedTop_ = 0;
    bool moved_ = false;
    bool movePending_ = false; // an ApplyMove is queued
    bool leftGiven_ = false;   // since the native window last moved
    bool topGiven_ = false;
    bool settled_ = false;
    QEventLoop* repaintWait_ = nullptr; // while settling: ends soon after the next paint
    std::unique_ptr<TX11Cover> cover_;  // while settling: the picture over the window
    QPoint coverAt_;                    // where the cover shows the client area
    bool coverBelow_ = false;           // settled: the cover is below the drawn window
    int clientWidth_ = 0;
    int clientHeight_ = 0;
    std::uint32_t color_ = 0xFFFFFF;
    std::vector<TControl*> controls_;
    TBitmap client_;
    bool dirty_ = true;
    int renderCount_ = 0;
    TCanvas canvas_;
};

} // namespace porumeka
