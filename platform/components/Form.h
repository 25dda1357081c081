// The form: a top-level window built from a window description. It owns its
// controls; one renderer draws them into the client-area bitmap, which the
// window shows and which the form's canvas reads. The window system's window
// beneath it is the edge's (NativeWindow.h).
#pragma once

#include "platform/components/Controls.h"
#include "platform/components/FormDescription.h"
#include "platform/components/NativeWindow.h"
#include "platform/pictures/Canvas.h"
#include "platform/system/Exception.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace porumeka {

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
    int Left() const { return window_->Left(); }
    int Top() const { return window_->Top(); }
    int Width() const { return window_->Width(); }
    int Height() const { return window_->Height(); }
    void SetLeft(int left) { window_->SetLeft(left); }
    void SetTop(int top) { window_->SetTop(top); }

    bool Visible() const { return window_->Visible(); }
    void Show() { window_->Show(); }
    void Hide() { window_->Hide(); }
    // Asks the window to close: it hides; if it is the application's main
    // window, the application ends its message loop.
    void Close();
    // The user asked the window to close (its close box, Escape, the close
    // shortcut Ctrl+W): Close runs as an event of the application.
    void CloseAsked();

    // The client area exactly as the window shows it.
    TCanvas& Canvas() { return canvas_; }
    const TBitmap& ClientBitmap();

    // While it only moves, the window may keep the window manager out of
    // its way, so that it is seen exactly where it is put (the Qt edge's
    // does on X11). Settle makes it an ordinary framed window with the
    // client area where it is: the program calls it once the window has
    // come to rest, before its client area is captured, and every box that
    // stands over the shown main window calls it first. It may run the
    // message loop, nested, until the desktop shows the window so; timers
    // tick meanwhile. Once settled, it does nothing.
    void Settle() { window_->Settle(); }

    // The window system's window beneath the form, for the edge's own
    // parts (its dialogs, its timer, its shell).
    TNativeWindow& NativeWindow() const { return *window_; }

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
    void SetBorderStyle(TBorderStyle style) override { window_->SetBorderStyle(style); }
    void SetStayOnTop(bool on) override { window_->SetStayOnTop(on); }
    void SetFontName(const std::string& family, int pixelHeight) override { window_->SetFont(family, pixelHeight); }
    void SetIconBitmap(const TBitmap& icon) override { window_->SetIcon(icon); }
    // The window font's height on the window's screen over the design's 12
    // pixels at 96 dots per inch: 18 / 12 at 144 (150 %).
    TDescriptionScale DescriptionScale() const override
    {
        constexpr int kDesignFontHeight = 12;
        return {(kDesignFontHeight * window_->DotsPerInch() + 48) / 96, kDesignFontHeight};
    }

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
    void Relayout();

    std::unique_ptr<TNativeWindow> window_;
    std::string caption_;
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
