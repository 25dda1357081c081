// The form, the same on every edge; the window beneath it is the edge's
// (NewNativeWindow). Built into the edge's target, which defines that window.
#include "platform/components/Form.h"

#include "platform/components/Application.h"
#include "platform/components/Resources.h"
#include "platform/components/Timer.h"

#include <algorithm>

namespace porumeka {

TForm::TForm(TComponent* owner, const TFormClass& formClass)
    : TDescribedForm(owner), window_(NewNativeWindow(*this))
{
    canvas_ = TCanvas([this]() -> TBitmap& {
        ClientBitmap();
        return client_;
    }, {});
    ReadFormDescription(*this, formClass, ReadResource);
}

TForm::~TForm()
{
    // Controls (and the timers set on the window) go before the window.
    DestroyComponents();
    controls_.clear();
    window_.reset();
}

void TForm::SetCaption(std::string caption)
{
    caption_ = std::move(caption);
    window_->SetCaption(caption_);
}

void TForm::SetClientWidth(int width)
{
    if (width == clientWidth_)
        return;
    clientWidth_ = width;
    Relayout();
}

void TForm::SetClientHeight(int height)
{
    if (height == clientHeight_)
        return;
    clientHeight_ = height;
    Relayout();
}

void TForm::Relayout()
{
    for (TControl* control : controls_)
        control->ParentResized(clientWidth_, clientHeight_);
    dirty_ = true;
    window_->SetClientSize(std::max(clientWidth_, 1), std::max(clientHeight_, 1));
    window_->Invalidate();
}

void TForm::Close()
{
    Hide();
    if (Application && Application->MainForm() == this)
        Application->Terminate();
}

void TForm::CloseAsked()
{
    // The form decides what closing means.
    if (Application)
        Application->Dispatch([this] { Close(); });
}

const TBitmap& TForm::ClientBitmap()
{
    if (dirty_) {
        RenderClientArea(controls_, client_, clientWidth_, clientHeight_, color_);
        dirty_ = false;
        ++renderCount_;
    }
    return client_;
}

void TForm::ControlChanged()
{
    dirty_ = true;
    window_->Invalidate();
}

void TForm::DoCreate()
{
    if (OnCreate && Application)
        Application->Dispatch([this] { OnCreate(this); });
}

void TForm::AddControl(TControl* control, TControl* parent)
{
    control->SetHost(this);
    if (parent)
        control->SetParent(parent);
    else
        controls_.push_back(control);
    dirty_ = true;
}

TDescribedTimer* TForm::NewTimer()
{
    return new TTimer(this);
}

} // namespace porumeka
