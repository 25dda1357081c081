// The form's members that are the same on every edge, built into the edge's
// target: each edge's TForm (platform/qt/Form.h, platform/win32/Form.h)
// keeps its client size, its controls, its client-area bitmap and whether
// that is out of date under the same names, and lays its controls out anew
// in Relayout.
#include "platform/components/Edge.h"

namespace porumeka {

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

void TForm::Close()
{
    Hide();
    if (Application && Application->MainForm() == this)
        Application->Terminate();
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
