#include "platform/components/FormDescription.h"

#include "platform/formats/BmpReader.h"
#include "platform/pictures/Canvas.h"
#include "platform/system/Exception.h"
#include "platform/components/Json.h"

#include <cmath>
#include <set>
#include <stdexcept>

namespace porumeka {

namespace {

[[noreturn]] void Fail(const std::string& what)
{
    throw Exception("ウィンドウの記述が不正です: " + what);
}

std::string Str(const TJsonValue& v, const std::string& where)
{
    if (!v.IsString())
        Fail(where + " は文字列ではありません");
    return v.text;
}

int Int(const TJsonValue& v, const std::string& where)
{
    if (!v.IsNumber() || v.number != std::floor(v.number) || std::fabs(v.number) > 1e9)
        Fail(where + " は数ではありません");
    return int(v.number);
}

bool Bool(const TJsonValue& v, const std::string& where)
{
    if (!v.IsBool())
        Fail(where + " は真偽値ではありません");
    return v.boolean;
}

std::uint32_t Colour(const TJsonValue& v, const std::string& where)
{
    const std::string text = Str(v, where);
    // Six hexadecimal digits exactly: stoul alone would take a sign, spaces
    // or a leading part of the digits.
    if (text.size() != 7 || text[0] != '#' ||
        text.find_first_not_of("0123456789ABCDEFabcdef", 1) != std::string::npos)
        Fail(where + " は #RRGGBB ではありません");
    return std::uint32_t(std::stoul(text.substr(1), nullptr, 16));
}

// Every key of `object` must be one the reader knows: a misspelt setting is
// an error, not a setting silently left at its default.
void CheckKeys(const TJsonValue& object, const std::set<std::string>& known, const std::string& where)
{
    for (const auto& member : object.members)
        if (!known.count(member.first))
            Fail(where + " の " + member.first + " は未知の設定です");
}

TBitmap Picture(const TResourceReader& readResource, const TJsonValue& v, const std::string& where)
{
    const std::string bytes = readResource(Str(v, where));
    return ReadBmp(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// `picture` at width x height by nearest neighbour: each pixel one of the
// picture's own, so the artwork stays sharp and keeps its colours.
TBitmap Scaled(const TBitmap& picture, int width, int height)
{
    if (picture.Empty() || (picture.Width() == width && picture.Height() == height))
        return picture;
    TBitmap scaled(width, height, TPixelFormat::pf24bit);
    StretchBlit(scaled, Rect(0, 0, width, height), Rect(0, 0, width, height), picture);
    return scaled;
}

TAnchors Anchors(const TJsonValue& v, const std::string& where)
{
    if (!v.IsArray())
        Fail(where + " は配列ではありません");
    TAnchors anchors = 0;
    for (const TJsonValue& a : v.items) {
        const std::string edge = Str(a, where);
        if (edge == "left")
            anchors |= akLeft;
        else if (edge == "top")
            anchors |= akTop;
        else if (edge == "right")
            anchors |= akRight;
        else if (edge == "bottom")
            anchors |= akBottom;
        else
            Fail(where + " の " + edge + " は辺ではありません");
    }
    return anchors;
}

TNotifyEvent Bind(TDescribedForm& form, const TFormClass& formClass, const TJsonValue& v, const std::string& where)
{
    const std::string name = Str(v, where);
    auto it = formClass.Handlers.find(name);
    if (it == formClass.Handlers.end())
        throw Exception("ウィンドウの記述のハンドラ " + name + " が見つかりません");
    TFormClass::THandler handler = it->second;
    return [&form, handler](TObject* sender) { handler(form, sender); };
}

// The events each kind offers, and how a bound handler reaches it.
void BindEvents(TDescribedForm& form, const TFormClass& formClass, const TJsonValue& events, TComponent* target,
                const std::string& where)
{
    if (events.IsUndefined())
        return;
    if (!events.IsObject())
        Fail(where + ".events はオブジェクトではありません");
    for (const auto& member : events.members) {
        const std::string& event = member.first;
        const std::string at = where + "." + event;
        if (event == "OnCreate" && target == &form)
            form.OnCreate = Bind(form, formClass, member.second, at);
        else if (event == "OnClick" && dynamic_cast<TButton*>(target))
            static_cast<TButton*>(target)->OnClick = Bind(form, formClass, member.second, at);
        else if (event == "OnTimer" && dynamic_cast<TDescribedTimer*>(target))
            static_cast<TDescribedTimer*>(target)->SetOnTimer(Bind(form, formClass, member.second, at));
        else
            Fail(at + " はこの部品のイベントではありません");
    }
}

void ReadControl(TDescribedForm& form, const TFormClass& formClass, const TResourceReader& readResource,
                 const TJsonValue& c, int designWidth, int designHeight, const TDescriptionScale& scale)
{
    const std::string name = Str(c.Value("name"), "controls[].name");
    const std::string kind = Str(c.Value("kind"), name + ".kind");
    if (form.FindComponent(name))
        Fail(name + " が二つあります");

    if (kind == "TTimer") {
        CheckKeys(c, {"name", "kind", "interval", "enabled", "tag", "events"}, name);
        TDescribedTimer* timer = form.NewTimer();
        timer->SetName(name);
        timer->SetEnabled(false);
        if (c.Contains("interval"))
            timer->SetInterval(Int(c.Value("interval"), name + ".interval"));
        if (c.Contains("tag"))
            timer->SetTag(Int(c.Value("tag"), name + ".tag"));
        const bool enabled = !c.Contains("enabled") || Bool(c.Value("enabled"), name + ".enabled");
        // Bound first, enabled last: the timer starts ticking with its handler.
        BindEvents(form, formClass, c.Value("events"), timer, name);
        timer->SetEnabled(enabled);
        return;
    }

    TControl* control = nullptr;
    std::set<std::string> keys{"name", "kind", "parent", "bounds", "anchors", "visible", "events"};
    if (kind == "TImage") {
        auto image = new TImage(&form);
        keys.insert({"picture", "stretch", "autoSize"});
        CheckKeys(c, keys, name);
        if (c.Contains("stretch"))
            image->SetStretch(Bool(c.Value("stretch"), name + ".stretch"));
        if (c.Contains("autoSize"))
            image->SetAutoSize(Bool(c.Value("autoSize"), name + ".autoSize"));
        control = image;
    } else if (kind == "TPanel") {
        auto panel = new TPanel(&form);
        keys.insert("color");
        CheckKeys(c, keys, name);
        if (c.Contains("color"))
            panel->SetColor(Colour(c.Value("color"), name + ".color"));
        control = panel;
    } else if (kind == "TButton") {
        auto button = new TButton(&form);
        keys.insert("caption");
        CheckKeys(c, keys, name);
        if (c.Contains("caption"))
            button->SetCaption(Str(c.Value("caption"), name + ".caption"));
        control = button;
    } else {
        Fail(name + " の部品の種類 " + kind + " は未知です");
    }
    control->SetName(name);

    TControl* parent = nullptr;
    if (c.Contains("parent")) {
        const std::string parentName = Str(c.Value("parent"), name + ".parent");
        parent = dynamic_cast<TPanel*>(form.FindComponent(parentName));
        if (!parent)
            Fail(name + " の親 " + parentName + " はパネルではありません");
    }
    const std::vector<TJsonValue>& bounds = c.Value("bounds").items;
    if (!c.Value("bounds").IsArray() || bounds.size() != 4)
        Fail(name + ".bounds は [左, 上, 幅, 高さ] ではありません");
    // The edges are scaled, so controls side by side stay side by side.
    const int left = Int(bounds[0], name + ".bounds"), top = Int(bounds[1], name + ".bounds");
    const int width = Int(bounds[2], name + ".bounds"), height = Int(bounds[3], name + ".bounds");
    control->SetBounds(scale.Of(left), scale.Of(top), scale.Of(left + width) - scale.Of(left),
                       scale.Of(top + height) - scale.Of(top));
    if (c.Contains("anchors"))
        control->SetAnchors(Anchors(c.Value("anchors"), name + ".anchors"));
    if (c.Contains("visible"))
        control->SetVisible(Bool(c.Value("visible"), name + ".visible"));
    if (parent)
        control->FixAnchorOrigin(parent->Width(), parent->Height());
    else
        control->FixAnchorOrigin(designWidth, designHeight);
    form.AddControl(control, parent);
    if (c.Contains("picture")) {
        // A picture as wide (high) as its control takes the control's scaled
        // width (height); the rest of a picture scales as a size does.
        const TBitmap picture = Picture(readResource, c.Value("picture"), name + ".picture");
        const int w = picture.Width() == width ? control->Width() : scale.Of(picture.Width());
        const int h = picture.Height() == height ? control->Height() : scale.Of(picture.Height());
        static_cast<TImage*>(control)->SetPicture(Scaled(picture, w, h));
    }
    BindEvents(form, formClass, c.Value("events"), control, name);
}

} // namespace

int TDescriptionScale::Of(int pixels) const
{
    if (Numerator == Denominator)
        return pixels;
    const long long scaled = 2LL * pixels * Numerator + (pixels < 0 ? -Denominator : Denominator);
    return int(scaled / (2LL * Denominator));
}

void ReadFormDescription(TDescribedForm& form, const TFormClass& formClass, const TResourceReader& readResource)
{
    const std::string document = readResource(formClass.Description);
    TJsonValue root;
    try {
        root = ParseJson(document);
    } catch (const std::runtime_error& e) {
        Fail(e.what());
    }
    if (!root.IsObject())
        Fail("最上位がオブジェクトではありません");
    CheckKeys(root, {"form", "controls"}, "description");

    const TDescriptionScale scale = form.DescriptionScale();
    if (scale.Numerator <= 0 || scale.Denominator <= 0)
        Fail("画面の倍率が正ではありません");
    const TJsonValue& f = root.Value("form");
    CheckKeys(f, {"caption", "clientWidth", "clientHeight", "color", "borderStyle", "stayOnTop", "font", "icon",
                  "events"},
              "form");
    if (f.Contains("caption"))
        form.SetCaption(Str(f.Value("caption"), "form.caption"));
    if (f.Contains("borderStyle")) {
        const std::string style = Str(f.Value("borderStyle"), "form.borderStyle");
        if (style == "toolWindow")
            form.SetBorderStyle(TBorderStyle::bsToolWindow);
        else if (style == "sizeable")
            form.SetBorderStyle(TBorderStyle::bsSizeable);
        else
            Fail("form.borderStyle の " + style + " は未知です");
    }
    if (f.Contains("stayOnTop"))
        form.SetStayOnTop(Bool(f.Value("stayOnTop"), "form.stayOnTop"));
    if (f.Contains("color"))
        form.SetColor(Colour(f.Value("color"), "form.color"));
    if (f.Contains("font")) {
        const TJsonValue& font = f.Value("font");
        CheckKeys(font, {"name", "height"}, "form.font");
        form.SetFontName(Str(font.Value("name"), "form.font.name"),
                         scale.Of(Int(font.Value("height"), "form.font.height")));
    }
    if (f.Contains("icon"))
        form.SetIconBitmap(Picture(readResource, f.Value("icon"), "form.icon"));
    const int width = scale.Of(Int(f.Value("clientWidth"), "form.clientWidth"));
    const int height = scale.Of(Int(f.Value("clientHeight"), "form.clientHeight"));
    form.SetClientWidth(width);
    form.SetClientHeight(height);

    for (const TJsonValue& c : root.Value("controls").items) {
        if (!c.IsObject())
            Fail("controls[] はオブジェクトではありません");
        ReadControl(form, formClass, readResource, c, width, height, scale);
    }
    BindEvents(form, formClass, f.Value("events"), &form, "form");
}

} // namespace porumeka
