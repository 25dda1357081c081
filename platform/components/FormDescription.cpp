#include "platform/components/FormDescription.h"

#include "platform/formats/BmpReader.h"
#include "platform/pictures/Canvas.h"
#include "platform/system/Exception.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

namespace porumeka {

namespace {

// A JSON value whose objects keep their members in the document's order.
using TJson = nlohmann::ordered_json;

[[noreturn]] void Fail(const std::string& what)
{
    throw Exception("ウィンドウの記述が不正です: " + what);
}

// Reads the description's text into a TJson through the library's event
// parser, which builds nothing itself: each event puts its value into the
// innermost object or array still open. A member named twice is refused,
// not one of the two taken. A fault is told in the program's own words,
// at the byte (counted from 0) where the token the parser stopped at
// begins, or in a string where the string goes wrong.
class TDescriptionParser {
public:
    explicit TDescriptionParser(const std::string& document) : document_(document) {}

    TJson Parse()
    {
        // The library hands a fraction's digits over with its '.' replaced
        // by the first byte of the locale's decimal point (and reads them
        // with strtod, which wants all of it): Number() reads them back
        // with a '.', so that a locale whose decimal point is a comma, or
        // more than one byte, reads them the same.
        const char* point = std::localeconv()->decimal_point;
        point_ = point && *point ? *point : '.';
        TJson::sax_parse(document_, this);
        return std::move(root_);
    }

    // The library's events.
    bool null() { return Put(nullptr); }
    bool boolean(bool value) { return Put(value); }
    bool number_integer(TJson::number_integer_t value) { return Put(value); }
    bool number_unsigned(TJson::number_unsigned_t value) { return Put(value); }
    bool number_float(TJson::number_float_t value, const std::string& digits)
    {
        return Put(Number(digits, value));
    }
    bool string(std::string& value) { return Put(std::move(value)); }
    bool binary(TJson::binary_t& value) { return Put(std::move(value)); } // never in a JSON text
    bool start_object(std::size_t) { return Open(TJson::object()); }
    bool start_array(std::size_t) { return Open(TJson::array()); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    bool key(std::string& name)
    {
        if (open_.back()->contains(name))
            Fail("キー " + name + " が二つあります");
        key_ = std::move(name);
        last_ = TLast::Key;
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const TJson::exception& error);

private:
    // What came last in the innermost object or array.
    enum class TLast { Opened, Key, Value };

    TJson* Place(TJson value)
    {
        if (open_.empty()) {
            started_ = true;
            root_ = std::move(value);
            return &root_;
        }
        TJson& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        TJson& member = parent[key_];
        member = std::move(value);
        return &member;
    }
    bool Put(TJson value)
    {
        Place(std::move(value));
        last_ = TLast::Value;
        return true;
    }
    // An open object or array is only ever the last of its parent's, and
    // nothing is added to the parent until it is closed: the pointers stay
    // good.
    bool Open(TJson container)
    {
        open_.push_back(Place(std::move(container)));
        last_ = TLast::Opened;
        return true;
    }
    bool Close()
    {
        open_.pop_back();
        last_ = TLast::Value;
        return true;
    }

    // The library's own reading `value` stands where the digits can't be
    // read back (a number too small for a double, read as 0).
    double Number(std::string digits, double value) const
    {
        std::replace(digits.begin(), digits.end(), point_, '.');
        double number = 0;
        const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        return result.ec == std::errc() && result.ptr == digits.data() + digits.size() ? number : value;
    }

    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    // A byte that ends a word or a number.
    static bool IsBoundary(char c) { return IsBlank(c) || std::string("{}[]:,\"").find(c) != std::string::npos; }
    // Whether the quote at `at` is escaped: an odd run of backslashes before it.
    bool Escaped(std::size_t at) const
    {
        std::size_t backslashes = 0;
        while (at > backslashes && document_[at - 1 - backslashes] == '\\')
            ++backslashes;
        return backslashes % 2 == 1;
    }
    // The last byte before `at` that is not blank; 0 at the start.
    char Before(std::size_t at) const
    {
        while (at > 0 && IsBlank(document_[at - 1]))
            --at;
        return at > 0 ? document_[at - 1] : '\0';
    }

    const std::string& document_;
    char point_ = '.';
    TJson root_;
    bool started_ = false;
    std::vector<TJson*> open_;
    std::string key_;
    TLast last_ = TLast::Opened;
};

bool TDescriptionParser::parse_error(std::size_t position, const std::string&, const TJson::exception& error)
{
    // `position` counts the bytes read, the one that stopped the parser
    // among them; the end of the text counts as one more.
    const std::size_t size = document_.size();
    const std::size_t at = std::min(position, size + 1) - (position > 0 ? 1 : 0);
    const std::string what = error.what();
    const auto says = [&](const char* text) { return what.find(text) != std::string::npos; };
    const auto fail = [](const std::string& problem, std::size_t offset) {
        Fail(problem + " (" + std::to_string(offset) + " バイト目)");
    };

    // A string the library could not read, told where it went wrong.
    if (says("invalid string")) {
        fail(says("missing closing quote")                ? "文字列が閉じていません"
             : says("control character")                  ? "文字列に制御文字があります"
             : says("forbidden character after backslash") ? "不正なエスケープです"
             : says("4 hex digits")                       ? "\\u の後に 16 進 4 桁がありません"
             : says("surrogate")                          ? "サロゲートの対がありません"
                                                          : "文字列の UTF-8 が不正です",
             at);
    }
    // Anything else is told where the token that stopped the parser
    // begins. A broken word or number ends at `at`, with the byte that
    // broke it; a whole token ends there too: a string back to its opening
    // quote, a bracket or separator on its own, a word or number back to
    // the last blank or bracket.
    const bool broken = says("invalid literal") || says("invalid number") || says("number overflow");
    std::size_t start = std::min(at, size);
    if (!broken && start > 0 && start < size && document_[start] == '"') {
        do
            start = document_.rfind('"', start - 1);
        while (start > 0 && Escaped(start));
    } else if (broken || (start < size && !IsBoundary(document_[start]))) {
        while (start > 0 && !IsBoundary(document_[start - 1]))
            --start;
    }
    const char before = Before(start);
    const std::string value = start >= size                ? "値がありません"
                              : says("number overflow") ? "数が範囲を超えています"
                              : says("invalid number")  ? "数が不正です"
                                                        : "値が不正です";
    if (open_.empty())
        fail(started_ ? "文書の後に余分な文字があります" : value, start);
    if (open_.back()->is_object()) {
        if (last_ == TLast::Opened || (last_ == TLast::Value && before == ','))
            fail("キーがありません", start);
        if (last_ == TLast::Key)
            fail(before == ':' ? value : "':' がありません", start);
        fail("',' か '}' がありません", start);
    }
    if (last_ == TLast::Opened || before == ',')
        fail(value, start);
    fail("',' か ']' がありません", start);
    return false;
}

// The member `key` of `object`, or null when there is none or `object` is
// no object.
const TJson& Member(const TJson& object, const char* key)
{
    static const TJson none;
    if (!object.is_object())
        return none;
    const auto it = object.find(key);
    return it == object.end() ? none : *it;
}

bool Has(const TJson& object, const char* key)
{
    return object.is_object() && object.contains(key);
}

std::string Str(const TJson& v, const std::string& where)
{
    if (!v.is_string())
        Fail(where + " は文字列ではありません");
    return v.get<std::string>();
}

int Int(const TJson& v, const std::string& where)
{
    if (!v.is_number())
        Fail(where + " は数ではありません");
    const double number = v.get<double>();
    if (number != std::floor(number) || std::fabs(number) > 1e9)
        Fail(where + " は数ではありません");
    return int(number);
}

bool Bool(const TJson& v, const std::string& where)
{
    if (!v.is_boolean())
        Fail(where + " は真偽値ではありません");
    return v.get<bool>();
}

std::uint32_t Colour(const TJson& v, const std::string& where)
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
void CheckKeys(const TJson& object, const std::set<std::string>& known, const std::string& where)
{
    if (!object.is_object())
        return;
    for (const auto& member : object.items())
        if (!known.count(member.key()))
            Fail(where + " の " + member.key() + " は未知の設定です");
}

TBitmap Picture(const TResourceReader& readResource, const TJson& v, const std::string& where)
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

TAnchors Anchors(const TJson& v, const std::string& where)
{
    if (!v.is_array())
        Fail(where + " は配列ではありません");
    TAnchors anchors = 0;
    for (const TJson& a : v) {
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

TNotifyEvent Bind(TDescribedForm& form, const TFormClass& formClass, const TJson& v, const std::string& where)
{
    const std::string name = Str(v, where);
    auto it = formClass.Handlers.find(name);
    if (it == formClass.Handlers.end())
        throw Exception("ウィンドウの記述のハンドラ " + name + " が見つかりません");
    TFormClass::THandler handler = it->second;
    return [&form, handler](TObject* sender) { handler(form, sender); };
}

// The events each kind offers, and how a bound handler reaches it: the
// `events` of `settings`, when it has any.
void BindEvents(TDescribedForm& form, const TFormClass& formClass, const TJson& settings, TComponent* target,
                const std::string& where)
{
    if (!Has(settings, "events"))
        return;
    const TJson& events = Member(settings, "events");
    if (!events.is_object())
        Fail(where + ".events はオブジェクトではありません");
    for (const auto& member : events.items()) {
        const std::string& event = member.key();
        const std::string at = where + "." + event;
        if (event == "OnCreate" && target == &form)
            form.OnCreate = Bind(form, formClass, member.value(), at);
        else if (event == "OnClick" && dynamic_cast<TButton*>(target))
            static_cast<TButton*>(target)->OnClick = Bind(form, formClass, member.value(), at);
        else if (event == "OnTimer" && dynamic_cast<TDescribedTimer*>(target))
            static_cast<TDescribedTimer*>(target)->SetOnTimer(Bind(form, formClass, member.value(), at));
        else
            Fail(at + " はこの部品のイベントではありません");
    }
}

void ReadControl(TDescribedForm& form, const TFormClass& formClass, const TResourceReader& readResource,
                 const TJson& c, int designWidth, int designHeight, const TDescriptionScale& scale)
{
    const std::string name = Str(Member(c, "name"), "controls[].name");
    const std::string kind = Str(Member(c, "kind"), name + ".kind");
    if (form.FindComponent(name))
        Fail(name + " が二つあります");

    if (kind == "TTimer") {
        CheckKeys(c, {"name", "kind", "interval", "enabled", "tag", "events"}, name);
        TDescribedTimer* timer = form.NewTimer();
        timer->SetName(name);
        timer->SetEnabled(false);
        if (Has(c, "interval"))
            timer->SetInterval(Int(Member(c, "interval"), name + ".interval"));
        if (Has(c, "tag"))
            timer->SetTag(Int(Member(c, "tag"), name + ".tag"));
        const bool enabled = !Has(c, "enabled") || Bool(Member(c, "enabled"), name + ".enabled");
        // Bound first, enabled last: the timer starts ticking with its handler.
        BindEvents(form, formClass, c, timer, name);
        timer->SetEnabled(enabled);
        return;
    }

    TControl* control = nullptr;
    std::set<std::string> keys{"name", "kind", "parent", "bounds", "anchors", "visible", "events"};
    if (kind == "TImage") {
        auto image = new TImage(&form);
        keys.insert({"picture", "stretch", "autoSize"});
        CheckKeys(c, keys, name);
        if (Has(c, "stretch"))
            image->SetStretch(Bool(Member(c, "stretch"), name + ".stretch"));
        if (Has(c, "autoSize"))
            image->SetAutoSize(Bool(Member(c, "autoSize"), name + ".autoSize"));
        control = image;
    } else if (kind == "TPanel") {
        auto panel = new TPanel(&form);
        keys.insert("color");
        CheckKeys(c, keys, name);
        if (Has(c, "color"))
            panel->SetColor(Colour(Member(c, "color"), name + ".color"));
        control = panel;
    } else if (kind == "TButton") {
        auto button = new TButton(&form);
        keys.insert("caption");
        CheckKeys(c, keys, name);
        if (Has(c, "caption"))
            button->SetCaption(Str(Member(c, "caption"), name + ".caption"));
        control = button;
    } else {
        Fail(name + " の部品の種類 " + kind + " は未知です");
    }
    control->SetName(name);

    TControl* parent = nullptr;
    if (Has(c, "parent")) {
        const std::string parentName = Str(Member(c, "parent"), name + ".parent");
        parent = dynamic_cast<TPanel*>(form.FindComponent(parentName));
        if (!parent)
            Fail(name + " の親 " + parentName + " はパネルではありません");
    }
    const TJson& bounds = Member(c, "bounds");
    if (!bounds.is_array() || bounds.size() != 4)
        Fail(name + ".bounds は [左, 上, 幅, 高さ] ではありません");
    // The edges are scaled, so controls side by side stay side by side.
    const int left = Int(bounds[0], name + ".bounds"), top = Int(bounds[1], name + ".bounds");
    const int width = Int(bounds[2], name + ".bounds"), height = Int(bounds[3], name + ".bounds");
    control->SetBounds(scale.Of(left), scale.Of(top), scale.Of(left + width) - scale.Of(left),
                       scale.Of(top + height) - scale.Of(top));
    if (Has(c, "anchors"))
        control->SetAnchors(Anchors(Member(c, "anchors"), name + ".anchors"));
    if (Has(c, "visible"))
        control->SetVisible(Bool(Member(c, "visible"), name + ".visible"));
    if (parent)
        control->FixAnchorOrigin(parent->Width(), parent->Height());
    else
        control->FixAnchorOrigin(designWidth, designHeight);
    form.AddControl(control, parent);
    if (Has(c, "picture")) {
        // A picture as wide (high) as its control takes the control's scaled
        // width (height); the rest of a picture scales as a size does.
        const TBitmap picture = Picture(readResource, Member(c, "picture"), name + ".picture");
        const int w = picture.Width() == width ? control->Width() : scale.Of(picture.Width());
        const int h = picture.Height() == height ? control->Height() : scale.Of(picture.Height());
        static_cast<TImage*>(control)->SetPicture(Scaled(picture, w, h));
    }
    BindEvents(form, formClass, c, control, name);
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
    const TJson root = TDescriptionParser(document).Parse();
    if (!root.is_object())
        Fail("最上位がオブジェクトではありません");
    CheckKeys(root, {"form", "controls"}, "description");

    const TDescriptionScale scale = form.DescriptionScale();
    if (scale.Numerator <= 0 || scale.Denominator <= 0)
        Fail("画面の倍率が正ではありません");
    const TJson& f = Member(root, "form");
    CheckKeys(f, {"caption", "clientWidth", "clientHeight", "color", "borderStyle", "stayOnTop", "font", "icon",
                  "events"},
              "form");
    if (Has(f, "caption"))
        form.SetCaption(Str(Member(f, "caption"), "form.caption"));
    if (Has(f, "borderStyle")) {
        const std::string style = Str(Member(f, "borderStyle"), "form.borderStyle");
        if (style == "toolWindow")
            form.SetBorderStyle(TBorderStyle::bsToolWindow);
        else if (style == "sizeable")
            form.SetBorderStyle(TBorderStyle::bsSizeable);
        else
            Fail("form.borderStyle の " + style + " は未知です");
    }
    if (Has(f, "stayOnTop"))
        form.SetStayOnTop(Bool(Member(f, "stayOnTop"), "form.stayOnTop"));
    if (Has(f, "color"))
        form.SetColor(Colour(Member(f, "color"), "form.color"));
    if (Has(f, "font")) {
        const TJson& font = Member(f, "font");
        CheckKeys(font, {"name", "height"}, "form.font");
        form.SetFontName(Str(Member(font, "name"), "form.font.name"),
                         scale.Of(Int(Member(font, "height"), "form.font.height")));
    }
    if (Has(f, "icon"))
        form.SetIconBitmap(Picture(readResource, Member(f, "icon"), "form.icon"));
    const int width = scale.Of(Int(Member(f, "clientWidth"), "form.clientWidth"));
    const int height = scale.Of(Int(Member(f, "clientHeight"), "form.clientHeight"));
    form.SetClientWidth(width);
    form.SetClientHeight(height);

    const TJson& controls = Member(root, "controls");
    if (Has(root, "controls") && !controls.is_array())
        Fail("controls は配列ではありません");
    for (const TJson& c : controls) {
        if (!c.is_object())
            Fail("controls[] はオブジェクトではありません");
        ReadControl(form, formClass, readResource, c, width, height, scale);
    }
    BindEvents(form, formClass, f, &form, "form");
}

} // namespace porumeka
