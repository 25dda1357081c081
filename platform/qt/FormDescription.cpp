/*
 * Builds a form from a JSON description: the text is parsed, the form's own settings are applied
 * first, then each entry of the controls array is turned into a component owned by the form, and
 * the form's own events are bound last. Reading is strict, so an unknown key, a value of the wrong
 * type or an unknown handler throws an Exception, and whatever was applied before the throw stays
 * applied. Event names are tied to functions through the handler table of the form class. Pictures
 * and icons are named by path and read through the resource functions near the end.
 */
#include "platform/qt/FormDescription.h"

#include "platform/BmpReader.h"
#include "platform/Exception.h"
#include "platform/qt/Timer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <set>

namespace porumeka {

namespace {

// Marked noreturn because callers rely on it: the code after a failed check goes on as if the
// value were good, without an else or a return.
[[noreturn]] void Fail(const std::string& what)
{
    throw Exception("ウィンドウの記述が不正です: " + what);
}

// Also enforces presence: a key that is missing yields an undefined value, which is no string and
// fails here. Callers therefore test contains() first for optional settings and call straight away
// for required ones. `where` is the path shown in the message, such as form.caption.
std::string Str(const QJsonValue& v, const std::string& where)
{
    if (!v.isString())
        Fail(where + " は文字列ではありません");
    return v.toString().toStdString();
}

int Int(const QJsonValue& v, const std::string& where)
{
    if (!v.isDouble())
        Fail(where + " は数ではありません");
    return v.toInt();
}

bool Bool(const QJsonValue& v, const std::string& where)
{
    if (!v.isBool())
        Fail(where + " は真偽値ではありません");
    return v.toBool();
}

std::uint32_t Colour(const QJsonValue& v, const std::string& where)
{
    const std::string text = Str(v, where);
    if (text.size() != 7 || text[0] != '#')
        Fail(where + " は #RRGGBB ではありません");
    // The text after the # is read as one hexadecimal number, red in the highest byte: "#FF8000"
    // becomes 0xFF8000.
    return std::uint32_t(std::stoul(text.substr(1), nullptr, 16));
}

// Every key of `object` must be one the reader knows: a misspelt setting is
// an error, not a setting silently left at its default.
void CheckKeys(const QJsonObject& object, const std::set<QString>& known, const std::string& where)
{
    // Tells only of keys that are too many; a required key that is absent is caught later, when
    // its value is read.
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!known.count(it.key()))
            Fail(where + " の " + it.key().toStdString() + " は未知の設定です");
}

TBitmap Picture(const QJsonValue& v, const std::string& where)
{
    return ReadResourceBitmap(Str(v, where));
}

TAnchors Anchors(const QJsonValue& v, const std::string& where)
{
    if (!v.isArray())
        Fail(where + " は配列ではありません");
    // Edges are combined as flags, so their order and repetition don't matter: ["left", "right"]
    // gives akLeft | akRight, and an empty array gives no anchor at all.
    TAnchors anchors = 0;
    for (const QJsonValue& a : v.toArray()) {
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

TNotifyEvent Bind(TForm& form, const TFormClass& formClass, const QJsonValue& v, const std::string& where)
{
    const std::string name = Str(v, where);
    auto it = formClass.Handlers.find(name);
    if (it == formClass.Handlers.end())
        throw Exception("ウィンドウの記述のハンドラ " + name + " が見つかりません");
    TFormClass::THandler handler = it->second;
    // The handler is copied but the form is held by reference, so the returned event must not be
    // called once the form is gone.
    return [&form, handler](TObject* sender) { handler(form, sender); };
}

// The events each kind offers, and how a bound handler reaches it.
void BindEvents(TForm& form, const TFormClass& formClass, const QJsonValue& events, TComponent* target,
                const std::string& where)
{
    if (events.isUndefined())
        return;
    if (!events.isObject())
        Fail(where + ".events はオブジェクトではありません");
    const QJsonObject e = events.toObject();
    // An event is accepted only when both its name and the target's type fit; OnClick on a panel,
    // for instance, ends in the failure branch. The dynamic_cast in each condition is what permits
    // the static_cast below it.
    for (auto it = e.begin(); it != e.end(); ++it) {
        const std::string event = it.key().toStdString();
        const std::string at = where + "." + event;
        if (event == "OnCreate" && target == &form)
            form.OnCreate = Bind(form, formClass, it.value(), at);
        else if (event == "OnClick" && dynamic_cast<TButton*>(target))
            static_cast<TButton*>(target)->OnClick = Bind(form, formClass, it.value(), at);
        else if (event == "OnTimer" && dynamic_cast<TTimer*>(target))
            static_cast<TTimer*>(target)->SetOnTimer(Bind(form, formClass, it.value(), at));
        else
            Fail(at + " はこの部品のイベントではありません");
    }
}

void ReadControl(TForm& form, const TFormClass& formClass, const QJsonObject& c, int designWidth,
                 int designHeight)
{
    const std::string name = Str(c.value("name"), "controls[].name");
    const std::string kind = Str(c.value("kind"), name + ".kind");
    // Names must be unique because parents are looked up by name. The test comes before the new
    // component is made, which would otherwise be found itself once named.
    if (form.FindComponent(name))
        Fail(name + " が二つあります");

    if (kind == "TTimer") {
        CheckKeys(c, {"name", "kind", "interval", "enabled", "tag", "events"}, name);
        auto timer = new TTimer(&form);
        timer->SetName(name);
        // Kept off while interval, tag and handler are being set.
        timer->SetEnabled(false);
        if (c.contains("interval"))
            timer->SetInterval(Int(c.value("interval"), name + ".interval"));
        if (c.contains("tag"))
            timer->SetTag(Int(c.value("tag"), name + ".tag"));
        // A timer without the setting counts as enabled.
        const bool enabled = !c.contains("enabled") || Bool(c.value("enabled"), name + ".enabled");
        // Bound first, enabled last: the timer starts ticking with its handler.
        BindEvents(form, formClass, c.value("events"), timer, name);
        timer->SetEnabled(enabled);
        return;
    }

    TControl* control = nullptr;
    // The keys every visual kind shares; each branch adds its own before checking. A caption on a
    // TImage is thus refused as unknown.
    std::set<QString> keys{"name", "kind", "parent", "bounds", "anchors", "visible", "events"};
    if (kind == "TImage") {
        auto image = new TImage(&form);
        keys.insert({"picture", "stretch", "autoSize"});
        CheckKeys(c, keys, name);
        if (c.contains("stretch"))
            image->SetStretch(Bool(c.value("stretch"), name + ".stretch"));
        if (c.contains("autoSize"))
            image->SetAutoSize(Bool(c.value("autoSize"), name + ".autoSize"));
        control = image;
    } else if (kind == "TPanel") {
        auto panel = new TPanel(&form);
        keys.insert("color");
        CheckKeys(c, keys, name);
        if (c.contains("color"))
            panel->SetColor(Colour(c.value("color"), name + ".color"));
        control = panel;
    } else if (kind == "TButton") {
        auto button = new TButton(&form);
        keys.insert("caption");
        CheckKeys(c, keys, name);
        if (c.contains("caption"))
            button->SetCaption(Str(c.value("caption"), name + ".caption"));
        control = button;
    } else {
        Fail(name + " の部品の種類 " + kind + " は未知です");
    }
    control->SetName(name);

    TControl* parent = nullptr;
    if (c.contains("parent")) {
        const std::string parentName = Str(c.value("parent"), name + ".parent");
        // Only components already read can be found, so a panel must stand before its children in
        // the controls array. A name that belongs to something other than a panel gives null too,
        // and fails the same way.
        parent = dynamic_cast<TPanel*>(form.FindComponent(parentName));
        if (!parent)
            Fail(name + " の親 " + parentName + " はパネルではありません");
    }
    // Missing bounds, or bounds that are no array, become an empty array and fail the size test,
    // so every visual control must give all four numbers.
    const QJsonArray bounds = c.value("bounds").toArray();
    if (bounds.size() != 4)
        Fail(name + ".bounds は [左, 上, 幅, 高さ] ではありません");
    control->SetBounds(Int(bounds[0], name + ".bounds"), Int(bounds[1], name + ".bounds"),
                       Int(bounds[2], name + ".bounds"), Int(bounds[3], name + ".bounds"));
    if (c.contains("anchors"))
        control->SetAnchors(Anchors(c.value("anchors"), name + ".anchors"));
    if (c.contains("visible"))
        control->SetVisible(Bool(c.value("visible"), name + ".visible"));
    // The reference size is the parent panel's, or for a top-level control the client size written
    // in the description. It is given after the bounds and anchors are set and before the control
    // joins the form.
    if (parent)
        control->FixAnchorOrigin(parent->Width(), parent->Height());
    else
        control->FixAnchorOrigin(designWidth, designHeight);
    form.AddControl(control, parent);
    // The cast holds because only the TImage branch admits the picture key.
    if (c.contains("picture"))
        static_cast<TImage*>(control)->SetPicture(Picture(c.value("picture"), name + ".picture"));
    BindEvents(form, formClass, c.value("events"), control, name);
}

} // namespace

std::string ReadResource(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        throw Exception("リソース " + path + " がありません");
    const QByteArray bytes = file.readAll();
    // Built with an explicit length, since binary resources such as bitmaps contain zero bytes
    // that would cut the string short.
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

TBitmap ReadResourceBitmap(const std::string& path)
{
    const std::string bytes = ReadResource(path);
    return ReadBmp(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void ReadFormDescription(TForm& form, const std::string& description, const TFormClass& formClass)
{
    QJsonParseError error{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(description.data(), qsizetype(description.size())), &error);
    if (doc.isNull())
        Fail(error.errorString().toStdString());
    if (!doc.isObject())
        Fail("最上位がオブジェクトではありません");
    const QJsonObject root = doc.object();
    CheckKeys(root, {"form", "controls"}, "description");

    // A missing form object reads as an empty one; it passes the key check and then fails at
    // clientWidth, which is required.
    const QJsonObject f = root.value("form").toObject();
    CheckKeys(f, {"caption", "clientWidth", "clientHeight", "color", "borderStyle", "stayOnTop", "font", "icon",
                  "events"},
              "form");
    if (f.contains("caption"))
        form.SetCaption(Str(f.value("caption"), "form.caption"));
    if (f.contains("borderStyle")) {
        const std::string style = Str(f.value("borderStyle"), "form.borderStyle");
        if (style == "toolWindow")
            form.SetBorderStyle(TBorderStyle::bsToolWindow);
        else if (style == "sizeable")
            form.SetBorderStyle(TBorderStyle::bsSizeable);
        else
            Fail("form.borderStyle の " + style + " は未知です");
    }
    if (f.contains("stayOnTop"))
        form.SetStayOnTop(Bool(f.value("stayOnTop"), "form.stayOnTop"));
    if (f.contains("color"))
        form.SetColor(Colour(f.value("color"), "form.color"));
    if (f.contains("font")) {
        const QJsonObject font = f.value("font").toObject();
        CheckKeys(font, {"name", "height"}, "form.font");
        form.SetFontName(Str(font.value("name"), "form.font.name"), Int(font.value("height"), "form.font.height"));
    }
    if (f.contains("icon"))
        form.SetIconBitmap(Picture(f.value("icon"), "form.icon"));
    const int width = Int(f.value("clientWidth"), "form.clientWidth");
    const int height = Int(f.value("clientHeight"), "form.clientHeight");
    // The size is set before any control exists, and the same two numbers go to ReadControl as the
    // design size.
    form.SetClientWidth(width);
    form.SetClientHeight(height);

    // Without a controls array the loop runs zero times, leaving a form with no controls. The
    // array's order is the order in which controls are added.
    for (const QJsonValue& c : root.value("controls").toArray()) {
        if (!c.isObject())
            Fail("controls[] はオブジェクトではありません");
        ReadControl(form, formClass, c.toObject(), width, height);
    }
    BindEvents(form, formClass, f.value("events"), &form, "form");
}

} // namespace porumeka
