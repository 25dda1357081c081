// The form: a top-level window of our own window class, built from a window
// description. It owns its controls; one renderer draws them into the
// client-area bitmap, which the window shows (SetDIBitsToDevice) and which
// the form's canvas reads. The same interface as the other edges'.
#pragma once

#include "platform/pictures/Canvas.h"
#include "platform/components/Controls.h"
#include "platform/system/Exception.h"
#include "platform/components/FormDescription.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace porumeka {

class TForm;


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

    // The outer rectangle, caption and border included (GetWindowRect).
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
    // window, the application ends its message loop. The close box, Escape
    // and Ctrl+W ask it.
    void Close();

    // The client area exactly as the window shows it.
    TCanvas& Canvas();
    const TBitmap& ClientBitmap();
    // The window (HWND), made with the form and hidden until shown.
    std::uintptr_t Handle();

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
    // The window font's height on the window's monitor over its height at
    // 96 dots per inch (12 pixels): 18/12 at 150 %.
    TDescriptionScale DescriptionScale() const override;

    // How many times the client area has been drawn: the renderer runs only
    // when a control's look changed, never because the window moved.
    int RenderCount() const { return renderCount_; }

    // The window's messages (the window procedure's part that is the form's).
    std::intptr_t HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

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
    void ApplyFrame();
    void Paint();

    std::uintptr_t window_ = 0;
    std::uintptr_t font_ = 0;
    std::uintptr_t icon_ = 0;
    std::string caption_;
    TBorderStyle borderStyle_ = TBorderStyle::bsSizeable;
    bool stayOnTop_ = false;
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
