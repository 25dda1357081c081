// The window description: a JSON document that gives a form its settings,
// creates its controls with theirs, and binds each event to a handler by the
// handler's name. One reader for every platform edge: the edge's form and
// timer take what the description sets through the interfaces below, and the
// edge reads the resources the description names.
#pragma once

#include "platform/pictures/Bitmap.h"
#include "platform/components/Controls.h"
#include "platform/components/FormClass.h"

#include <cstdint>
#include <functional>
#include <string>

namespace porumeka {

// A timer as the description sets it up; each edge's TTimer is one.
class TDescribedTimer : public TComponent {
public:
    using TComponent::TComponent;

    virtual void SetInterval(int milliseconds) = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual void SetTag(int tag) = 0;
    virtual void SetOnTimer(TNotifyEvent handler) = 0;
};

// How much the description's pixels grow on the form's screen: the
// description is laid out for a window font 12 pixels high, and a screen
// whose font is taller scales every position, size and picture of it, the
// client size and the font's height too, by the ratio of the two heights,
// Numerator / Denominator.
struct TDescriptionScale {
    int Numerator = 1;
    int Denominator = 1;

    // `pixels` scaled, to the nearest pixel (halves up).
    int Of(int pixels) const;
};

// A form as the description sets it up; each edge's TForm is one.
class TDescribedForm : public TComponent, public TControlHost {
public:
    using TComponent::TComponent;

    // The scale of the form's screen; unscaled unless the edge says so.
    virtual TDescriptionScale DescriptionScale() const { return {}; }

    // The creation event; the edge runs it once the form is built.
    TNotifyEvent OnCreate;

    virtual void SetCaption(std::string caption) = 0;
    virtual void SetClientWidth(int width) = 0;
    virtual void SetClientHeight(int height) = 0;
    virtual void SetColor(std::uint32_t rgb) = 0;
    virtual void SetBorderStyle(TBorderStyle style) = 0;
    virtual void SetStayOnTop(bool on) = 0;
    virtual void SetFontName(const std::string& family, int pixelHeight) = 0;
    virtual void SetIconBitmap(const TBitmap& icon) = 0;
    // Takes `control` (owned by the form) into the form, or into `parent`.
    virtual void AddControl(TControl* control, TControl* parent) = 0;
    // A new timer owned by the form.
    virtual TDescribedTimer* NewTimer() = 0;
};

// The bytes of the resource a path names; throws when there is none.
using TResourceReader = std::function<std::string(const std::string& path)>;

// Applies the description `formClass` names to `form`, reading it and the
// pictures it names with `readResource`. Throws Exception on a malformed
// description, an unknown control kind or property, a picture that can't be
// read, or a handler name that `formClass` doesn't publish.
void ReadFormDescription(TDescribedForm& form, const TFormClass& formClass, const TResourceReader& readResource);

} // namespace porumeka
