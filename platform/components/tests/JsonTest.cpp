// The window description's JSON reader: what it makes of documents, and the
// documents it refuses.
#include "platform/components/Json.h"

#include <gtest/gtest.h>

#include <clocale>
#include <stdexcept>
#include <string>

namespace porumeka {
namespace {

TEST(ParseJson, ReadsEveryKindOfValue)
{
    const TJsonValue v = ParseJson(
        " {\"caption\": \"\\u30dd\\u30eb\\u30e1\\u30ab\\uff01\", \"n\": -12, \"x\": 2.5e1, \"on\": true,"
        " \"off\": false, \"none\": null, \"list\": [1, [], {}], \"esc\": \"a\\\"\\\\\\/\\n\\t\\uD83D\\uDE00\","
        " \"raw\": \"表 ソ\"}\n");
    ASSERT_TRUE(v.IsObject());
    EXPECT_EQ(v.Value("caption").text, "ポルメカ！");
    EXPECT_EQ(v.Value("n").number, -12);
    EXPECT_EQ(v.Value("x").number, 25);
    EXPECT_TRUE(v.Value("on").IsBool() && v.Value("on").boolean);
    EXPECT_TRUE(v.Value("off").IsBool() && !v.Value("off").boolean);
    EXPECT_EQ(v.Value("none").kind, TJsonValue::Kind::Null);
    ASSERT_EQ(v.Value("list").items.size(), 3u);
    EXPECT_TRUE(v.Value("list").items[1].IsArray() && v.Value("list").items[2].IsObject());
    EXPECT_EQ(v.Value("esc").text, "a\"\\/\n\t\xF0\x9F\x98\x80");
    EXPECT_EQ(v.Value("raw").text, "表 ソ");
    // Members keep the document's order; one that isn't there is undefined.
    EXPECT_EQ(v.members.front().first, "caption");
    EXPECT_EQ(v.members.back().first, "raw");
    EXPECT_TRUE(v.Value("missing").IsUndefined());
    EXPECT_FALSE(v.Contains("missing"));
}

TEST(ParseJson, RefusesWhatIsNotJson)
{
    const char* const documents[] = {
        "",
        "{",
        "{\"a\" 1}",
        "{\"a\": 1,}",
        "[1 2]",
        "{\"a\": 1} x",
        "\"unclosed",
        "\"tab\there\"",
        "\"\\x\"",
        "\"\\u12\"",
        "\"\\uD800\"",
        "\"\\uDC00\"",
        "tru",
        "1.2.3",
        "{a: 1}",
    };
    for (const char* document : documents)
        EXPECT_THROW(ParseJson(document), std::runtime_error) << document;
    std::string deep(100, '[');
    deep += std::string(100, ']');
    EXPECT_THROW(ParseJson(deep), std::runtime_error);
}

// A program on the Qt edge runs in the user's locale, whose decimal point
// may be a comma; the document's numbers are read the same in every locale.
TEST(ParseJson, ReadsNumbersTheSameInALocaleWithADecimalComma)
{
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma";
    TJsonValue v;
    EXPECT_NO_THROW(v = ParseJson("[2.5, -10.0, 1.5e2]"));
    EXPECT_THROW(ParseJson("[1.2.3]"), std::runtime_error);
    std::setlocale(LC_NUMERIC, before.c_str());
    ASSERT_EQ(v.items.size(), 3u);
    EXPECT_EQ(v.items[0].number, 2.5);
    EXPECT_EQ(v.items[1].number, -10);
    EXPECT_EQ(v.items[2].number, 150);
}

} // namespace
} // namespace porumeka
