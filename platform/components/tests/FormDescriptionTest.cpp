// The window description read into a form that only records what it is
// told: the settings it gives, the controls and timers it makes, the
// handlers it binds, and the descriptions it refuses with their messages,
// down to the JSON that isn't JSON and the numbers of every locale.
#include "platform/system/Exception.h"
#include "platform/components/FormDescription.h"
#include "testing/Samples.h"

#include <gtest/gtest.h>

#include <clocale>
#include <map>
#include <string>
#include <vector>

namespace porumeka {
namespace {

class TFakeTimer : public TDescribedTimer {
public:
    using TDescribedTimer::TDescribedTimer;

    void SetInterval(int milliseconds) override { Calls.push_back("interval " + std::to_string(milliseconds)); }
    void SetEnabled(bool enabled) override { Calls.push_back(enabled ? "enabled" : "disabled"); }
    void SetTag(int tag) override { Calls.push_back("tag " + std::to_string(tag)); }
    void SetOnTimer(TNotifyEvent handler) override
    {
        Calls.push_back("handler");
        OnTimer = std::move(handler);
    }

    std::vector<std::string> Calls;
    TNotifyEvent OnTimer;
};

class TFakeForm : public TDescribedForm {
public:
    TFakeForm() : TDescribedForm(nullptr) {}

    void SetCaption(std::string caption) override { Caption = std::move(caption); }
    void SetClientWidth(int width) override { ClientWidth = width; }
    void SetClientHeight(int height) override { ClientHeight = height; }
    void SetColor(std::uint32_t rgb) override { Color = rgb; }
    void SetBorderStyle(TBorderStyle style) override { BorderStyle = style; }
    void SetStayOnTop(bool on) override { StayOnTop = on; }
    void SetFontName(const std::string& family, int pixelHeight) override
    {
        FontName = family;
        FontHeight = pixelHeight;
    }
    void SetIconBitmap(const TBitmap& icon) override { Icon = icon; }
    void AddControl(TControl* control, TControl* parent) override
    {
        if (parent)
            control->SetParent(parent);
        else
            Controls.push_back(control);
    }
    TDescribedTimer* NewTimer() override { return new TFakeTimer(this); }
    void ControlChanged() override {}
    TDescriptionScale DescriptionScale() const override { return Scale; }

    // The published handlers: each records its name and sender.
    void FormCreate(TObject* sender) { Ran.push_back("FormCreate " + NameOf(sender)); }
    void Button1Click(TObject* sender) { Ran.push_back("Button1Click " + NameOf(sender)); }
    void Timer1Timer(TObject* sender) { Ran.push_back("Timer1Timer " + NameOf(sender)); }

    std::string Caption;
    int ClientWidth = -1;
    int ClientHeight = -1;
    std::uint32_t Color = 0;
    TBorderStyle BorderStyle = TBorderStyle::bsSizeable;
    bool StayOnTop = false;
    std::string FontName;
    int FontHeight = 0;
    TBitmap Icon;
    std::vector<TControl*> Controls;
    std::vector<std::string> Ran;
    TDescriptionScale Scale;

private:
    std::string NameOf(TObject* sender) const
    {
        return sender == this ? "form" : dynamic_cast<TComponent*>(sender)->Name();
    }
};

const TFormClass& FakeFormClass()
{
    static const TFormClass formClass{":/porumeka/Form.json",
                                      {{"FormCreate", Publish<&TFakeForm::FormCreate>()},
                                       {"Button1Click", Publish<&TFakeForm::Button1Click>()},
                                       {"Timer1Timer", Publish<&TFakeForm::Timer1Timer>()}}};
    return formClass;
}

std::string Bmp(int width, int height)
{
    samples::BmpFile file;
    file.width = width;
    file.height = height;
    file.pixels = samples::BmpRows(width, height, 24);
    const samples::Bytes bytes = file.Build();
    return std::string(bytes.begin(), bytes.end());
}

// Reads `document` as the fake class's description, with two pictures
// among the resources.
void Read(TFakeForm& form, const std::string& document)
{
    const std::map<std::string, std::string> resources{
        {":/porumeka/Form.json", document},
        {":/porumeka/icon.bmp", Bmp(2, 3)},
        {":/porumeka/picture.bmp", Bmp(5, 4)},
    };
    ReadFormDescription(form, FakeFormClass(), [&](const std::string& path) {
        auto it = resources.find(path);
        if (it == resources.end())
            throw Exception("リソース " + path + " がありません");
        return it->second;
    });
}

TEST(FormDescription, AGoodDescriptionSetsTheFormMakesItsControlsAndBindsTheirHandlers)
{
    TFakeForm form;
    Read(form, R"({
      "form": {"caption": "ポルメカ！", "clientWidth": 300, "clientHeight": 200, "color": "#12aB0f",
               "borderStyle": "toolWindow", "stayOnTop": true, "font": {"name": "ＭＳ Ｐゴシック", "height": 12},
               "icon": ":/porumeka/icon.bmp", "events": {"OnCreate": "FormCreate"}},
      "controls": [
        {"name": "Panel1", "kind": "TPanel", "bounds": [100, 0, 200, 100], "anchors": ["left", "top"],
         "color": "#FF0000", "visible": false},
        {"name": "Image1", "kind": "TImage", "parent": "Panel1", "bounds": [10, 10, 180, 80],
         "anchors": ["right", "bottom"], "picture": ":/porumeka/picture.bmp", "stretch": true,
         "autoSize": true},
        {"name": "Button1", "kind": "TButton", "bounds": [100, 150, 50, 20], "anchors": [], "caption": "保存",
         "events": {"OnClick": "Button1Click"}},
        {"name": "Timer1", "kind": "TTimer", "interval": 20, "tag": 7, "events": {"OnTimer": "Timer1Timer"}}
      ]})");

    EXPECT_EQ(form.Caption, "ポルメカ！");
    EXPECT_EQ(form.ClientWidth, 300);
    EXPECT_EQ(form.ClientHeight, 200);
    EXPECT_EQ(form.Color, 0x12AB0Fu);
    EXPECT_EQ(form.BorderStyle, TBorderStyle::bsToolWindow);
    EXPECT_TRUE(form.StayOnTop);
    EXPECT_EQ(form.FontName, "ＭＳ Ｐゴシック");
    EXPECT_EQ(form.FontHeight, 12);
    EXPECT_EQ(form.Icon.Width(), 2);
    EXPECT_EQ(form.Icon.Height(), 3);

    // The top level in the description's order; the image inside the panel.
    auto* panel = dynamic_cast<TPanel*>(form.FindComponent("Panel1"));
    auto* image = dynamic_cast<TImage*>(form.FindComponent("Image1"));
    auto* button = dynamic_cast<TButton*>(form.FindComponent("Button1"));
    auto* timer = dynamic_cast<TFakeTimer*>(form.FindComponent("Timer1"));
    ASSERT_TRUE(panel && image && button && timer);
    EXPECT_EQ(form.Controls, (std::vector<TControl*>{panel, button}));
    EXPECT_EQ(image->Parent(), panel);
    EXPECT_EQ(panel->Color(), 0xFF0000u);
    EXPECT_FALSE(panel->Visible());
    EXPECT_TRUE(image->Stretch());
    EXPECT_TRUE(image->AutoSize());
    ASSERT_TRUE(image->HasPicture());
    // Auto-size takes the picture's size once the bounds are set.
    EXPECT_EQ(image->Width(), 5);
    EXPECT_EQ(image->Height(), 4);
    EXPECT_EQ(button->Caption(), "保存");

    // Anchors, kept from the design size: the form's for the top level, the
    // panel's for what lies inside it.
    EXPECT_EQ(panel->Anchors(), akLeft | akTop);
    EXPECT_EQ(image->Anchors(), akRight | akBottom);
    EXPECT_EQ(button->Anchors(), 0u);
    button->ParentResized(600, 200);
    EXPECT_EQ(button->Left(), 225); // its centre at the same fraction across
    EXPECT_EQ(button->Top(), 150);
    image->ParentResized(210, 110);
    EXPECT_EQ(image->Left(), 20); // 190 from the panel's right edge, as designed
    EXPECT_EQ(image->Top(), 20);

    // The timer is off while it is set up and takes its handler before it
    // is enabled.
    EXPECT_EQ(timer->Calls, (std::vector<std::string>{"disabled", "interval 20", "tag 7", "handler", "enabled"}));

    form.OnCreate(&form);
    button->OnClick(button);
    timer->OnTimer(timer);
    EXPECT_EQ(form.Ran,
              (std::vector<std::string>{"FormCreate form", "Button1Click Button1", "Timer1Timer Timer1"}));
}

// On a screen whose window font is taller than the design's 12 pixels, the
// whole description grows by the ratio of the heights: the client size, the
// font, every control's edges (so neighbours stay neighbours), and each
// picture by nearest neighbour (a picture the size of its control to the
// control's new size); anchors keep the scaled distances.
TEST(FormDescription, ATallerScreenFontScalesTheWholeDescription)
{
    const std::string document = R"({
      "form": {"clientWidth": 600, "clientHeight": 600, "font": {"name": "f", "height": 12}},
      "controls": [
        {"name": "Corner", "kind": "TImage", "bounds": [578, 0, 22, 24], "anchors": ["top", "right"],
         "picture": ":/porumeka/picture.bmp"},
        {"name": "Edge", "kind": "TImage", "bounds": [24, 0, 554, 4], "anchors": ["left", "top", "right"],
         "picture": ":/porumeka/picture.bmp", "stretch": true}
      ]})";
    struct Case {
        int numerator;
        int client, font, cornerLeft, cornerWidth, cornerHeight, edgeLeft, edgeWidth, edgeHeight;
        int pictureWidth, edgePictureHeight;
    };
    const Case cases[] = {
        {12, 600, 12, 578, 22, 24, 24, 554, 4, 5, 4},      // 96 dpi: as designed
        {15, 750, 15, 723, 27, 30, 30, 693, 5, 6, 5},      // 120 dpi, 125 %
        {18, 900, 18, 867, 33, 36, 36, 831, 6, 8, 6},      // 144 dpi, 150 %
        {24, 1200, 24, 1156, 44, 48, 48, 1108, 8, 10, 8},  // 192 dpi, 200 %
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numerator);
        TFakeForm form;
        form.Scale = TDescriptionScale{c.numerator, 12};
        Read(form, document);
        EXPECT_EQ(form.ClientWidth, c.client);
        EXPECT_EQ(form.ClientHeight, c.client);
        EXPECT_EQ(form.FontHeight, c.font);
        auto* corner = dynamic_cast<TImage*>(form.FindComponent("Corner"));
        auto* edge = dynamic_cast<TImage*>(form.FindComponent("Edge"));
        ASSERT_TRUE(corner && edge);
        EXPECT_EQ(corner->Left(), c.cornerLeft);
        EXPECT_EQ(corner->Left() + corner->Width(), c.client);
        EXPECT_EQ(corner->Width(), c.cornerWidth);
        EXPECT_EQ(corner->Height(), c.cornerHeight);
        EXPECT_EQ(edge->Left(), c.edgeLeft);
        EXPECT_EQ(edge->Width(), c.edgeWidth);
        EXPECT_EQ(edge->Left() + edge->Width(), corner->Left());
        EXPECT_EQ(edge->Height(), c.edgeHeight);
        // The 5 x 4 picture: as a size in the corner, to the edge's height
        // in the edge, whose height it has.
        EXPECT_EQ(corner->Picture().Width(), c.pictureWidth);
        EXPECT_EQ(edge->Picture().Height(), c.edgePictureHeight);
        // Each scaled pixel is one of the picture's own: the first column
        // repeats the picture's first column.
        TBitmap original = corner->Picture();
        EXPECT_EQ(original.ScanLine(0)[0], edge->Picture().ScanLine(0)[0]);
        // The corner keeps its scaled distance to the right edge.
        corner->ParentResized(c.client - 100, c.client);
        EXPECT_EQ(corner->Left(), c.cornerLeft - 100);
    }
}

TEST(FormDescription, WhatItRefusesAndWhatItSays)
{
    const std::string bad = "ウィンドウの記述が不正です: ";
    // A form of 10 x 10 with more settings, or with the given controls.
    const auto form = [](const std::string& settings) {
        return R"({"form": {"clientWidth": 10, "clientHeight": 10)" + settings + "}}";
    };
    const auto controls = [](const std::string& list) {
        return R"({"form": {"clientWidth": 10, "clientHeight": 10}, "controls": [)" + list + "]}";
    };
    // An image control named Image1 with more settings.
    const auto image = [](const std::string& settings) {
        return R"({"name": "Image1", "kind": "TImage")" + settings + "}";
    };
    const std::string bounds = R"(, "bounds": [0, 0, 1, 1])";
    struct Case {
        std::string document;
        std::string message;
    };
    const Case cases[] = {
        // The JSON itself, told at the byte (from 0) where it goes wrong.
        {"", bad + "値がありません (0 バイト目)"},
        {"{", bad + "キーがありません (1 バイト目)"},
        {R"({"form": )", bad + "値がありません (9 バイト目)"},
        {R"({"form": })", bad + "値が不正です (9 バイト目)"},
        {R"({"form": tru})", bad + "値が不正です (9 バイト目)"},
        {R"({"form": -})", bad + "数が不正です (9 バイト目)"},
        {R"({"form" 1})", bad + "':' がありません (8 バイト目)"},
        {R"({form: 1})", bad + "キーがありません (1 バイト目)"},
        {R"({"form": {},})", bad + "キーがありません (12 バイト目)"},
        {R"({"form": {} "controls": []})", bad + "',' か '}' がありません (12 バイト目)"},
        {R"({"controls": [1 2]})", bad + "',' か ']' がありません (16 バイト目)"},
        {R"({"controls": [1,]})", bad + "値が不正です (16 バイト目)"},
        {R"({"controls": [1)", bad + "',' か ']' がありません (15 バイト目)"},
        {R"({"form": {} "a\"b": 1})", bad + "',' か '}' がありません (12 バイト目)"},
        {R"({"form": {}} x)", bad + "文書の後に余分な文字があります (13 バイト目)"},
        {R"({"form": {}}})", bad + "文書の後に余分な文字があります (12 バイト目)"},
        {R"({"form": "a)", bad + "文字列が閉じていません (11 バイト目)"},
        {"{\"form\": \"a\tb\"}", bad + "文字列に制御文字があります (11 バイト目)"},
        {R"({"form": "\x"})", bad + "不正なエスケープです (11 バイト目)"},
        {R"({"form": "\u12"})", bad + "\\u の後に 16 進 4 桁がありません (14 バイト目)"},
        {R"({"form": "\uD800"})", bad + "サロゲートの対がありません (16 バイト目)"},
        {R"({"form": "\uDC00"})", bad + "サロゲートの対がありません (15 バイト目)"},
        {"{\"form\": \"\xC3\"}", bad + "文字列の UTF-8 が不正です (11 バイト目)"},
        {form(R"(, "clientWidth": 20)"), bad + "キー clientWidth が二つあります"},
        {R"({"form": {"caption": 1e400}})", bad + "数が範囲を超えています (21 バイト目)"},
        // Nesting costs the parser no stack.
        {std::string(100000, '[') + std::string(100000, ']'), bad + "最上位がオブジェクトではありません"},
        {"[]", bad + "最上位がオブジェクトではありません"},
        {R"({"form": {"clientWidth": 10, "clientHeight": 10}, "control": []})",
         bad + "description の control は未知の設定です"},
        {form(R"(, "colour": "#000000")"), bad + "form の colour は未知の設定です"},
        {R"({"form": {"clientWidth": 10}})", bad + "form.clientHeight は数ではありません"},
        {R"({"form": {"clientWidth": 10.5, "clientHeight": 10}})", bad + "form.clientWidth は数ではありません"},
        {form(R"(, "caption": 1)"), bad + "form.caption は文字列ではありません"},
        {form(R"(, "stayOnTop": 1)"), bad + "form.stayOnTop は真偽値ではありません"},
        {form(R"(, "color": "#FFF")"), bad + "form.color は #RRGGBB ではありません"},
        {form(R"(, "color": "#12ZZZZ")"), bad + "form.color は #RRGGBB ではありません"},
        {form(R"(, "color": "#GGGGGG")"), bad + "form.color は #RRGGBB ではありません"},
        {form(R"(, "color": "#-12345")"), bad + "form.color は #RRGGBB ではありません"},
        {controls(R"({"name": "Panel1", "kind": "TPanel", "color": "# 12345")" + bounds + "}"),
         bad + "Panel1.color は #RRGGBB ではありません"},
        {form(R"(, "borderStyle": "none")"), bad + "form.borderStyle の none は未知です"},
        {form(R"(, "font": {"name": "x", "size": 1})"), bad + "form.font の size は未知の設定です"},
        // A resource's own error passes unchanged.
        {form(R"(, "icon": ":/porumeka/none.bmp")"), "リソース :/porumeka/none.bmp がありません"},
        {form(R"(, "events": {"OnCreate": "FormDestroy"})"), "ウィンドウの記述のハンドラ FormDestroy が見つかりません"},
        {form(R"(, "events": {"OnClick": "Button1Click"})"), bad + "form.OnClick はこの部品のイベントではありません"},
        {form(R"(, "events": [])"), bad + "form.events はオブジェクトではありません"},
        {R"({"form": {"clientWidth": 10, "clientHeight": 10}, "controls": {}})", bad + "controls は配列ではありません"},
        {controls("1"), bad + "controls[] はオブジェクトではありません"},
        {controls(R"({"kind": "TImage"})"), bad + "controls[].name は文字列ではありません"},
        {controls(R"({"name": "Label1", "kind": "TLabel")" + bounds + "}"), bad + "Label1 の部品の種類 TLabel は未知です"},
        {controls(image(bounds + R"(, "strech": true)")), bad + "Image1 の strech は未知の設定です"},
        {controls(R"({"name": "Timer1", "kind": "TTimer")" + bounds + "}"), bad + "Timer1 の bounds は未知の設定です"},
        {controls(image("")), bad + "Image1.bounds は [左, 上, 幅, 高さ] ではありません"},
        {controls(image(R"(, "bounds": [0, 0, 1])")), bad + "Image1.bounds は [左, 上, 幅, 高さ] ではありません"},
        {controls(image(R"(, "bounds": [0, 0, 1, "1"])")), bad + "Image1.bounds は数ではありません"},
        {controls(image(R"(, "bounds": [0, 0, 1, 1e10])")), bad + "Image1.bounds は数ではありません"},
        {controls(image(bounds + R"(, "anchors": "left")")), bad + "Image1.anchors は配列ではありません"},
        {controls(image(bounds + R"(, "anchors": ["middle"])")), bad + "Image1.anchors の middle は辺ではありません"},
        {controls(image(bounds) + "," + image(bounds)), bad + "Image1 が二つあります"},
        {controls(image(bounds) + R"(, {"name": "Image2", "kind": "TImage", "parent": "Image1"})"),
         bad + "Image2 の親 Image1 はパネルではありません"},
        {controls(image(bounds + R"(, "events": {"OnClick": "Button1Click"})")),
         bad + "Image1.OnClick はこの部品のイベントではありません"},
        {controls(R"({"name": "Timer1", "kind": "TTimer", "events": {"OnTimer": "Timer1Tick"}})"),
         "ウィンドウの記述のハンドラ Timer1Tick が見つかりません"},
    };
    for (const Case& c : cases) {
        TFakeForm target;
        try {
            Read(target, c.document);
            ADD_FAILURE() << "read without an error: " << c.document;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message) << c.document;
        }
    }
}

// The numeric locale `name` for as long as it lives, as a program on the
// Qt edge runs in the user's.
class TNumericLocale {
public:
    explicit TNumericLocale(const char* name)
        : before_(std::setlocale(LC_NUMERIC, nullptr)), set_(std::setlocale(LC_NUMERIC, name) != nullptr)
    {
    }
    ~TNumericLocale() { std::setlocale(LC_NUMERIC, before_.c_str()); }
    bool Set() const { return set_; }

private:
    std::string before_;
    bool set_;
};

// Fractions and exponents read as written, whatever the locale's decimal
// point: a whole number is taken, a fraction is one still.
void ExpectNumbersReadAsWritten()
{
    TFakeForm form;
    Read(form, R"({"form": {"clientWidth": 2.5e2, "clientHeight": 12.0}})");
    EXPECT_EQ(form.ClientWidth, 250);
    EXPECT_EQ(form.ClientHeight, 12);
    TFakeForm fraction;
    try {
        Read(fraction, R"({"form": {"clientWidth": 10.5, "clientHeight": 10}})");
        ADD_FAILURE() << "10.5 was taken for a whole number";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "ウィンドウの記述が不正です: form.clientWidth は数ではありません");
    }
}

TEST(FormDescription, ReadsNumbersTheSameInALocaleWithADecimalComma)
{
    const TNumericLocale german("de_DE.UTF-8");
    if (!german.Set())
        GTEST_SKIP() << "no locale de_DE.UTF-8 (tools/setup-debian.sh makes it)";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    ExpectNumbersReadAsWritten();
}

TEST(FormDescription, ReadsNumbersTheSameInALocaleWithATwoByteDecimalPoint)
{
    const TNumericLocale pashto("ps_AF.UTF-8");
    if (!pashto.Set())
        GTEST_SKIP() << "no locale ps_AF.UTF-8 (tools/setup-debian.sh makes it)";
    ASSERT_STREQ(std::localeconv()->decimal_point, "\u066B");
    ExpectNumbersReadAsWritten();
}

} // namespace
} // namespace porumeka
