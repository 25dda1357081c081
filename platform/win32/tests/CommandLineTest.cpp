#include "platform/win32/CommandLine.h"

#include <gtest/gtest.h>

namespace porumeka {
namespace {

TEST(SplitCommandLine, SplitsByTheProgramsOwnRule)
{
    struct Case {
        const wchar_t* line;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {L"", {}},
        {L"   \t ", {}},
        {L"porumeka.exe", {"porumeka.exe"}},
        // A path with a blank, unquoted, comes as two items; the program
        // joins them with one blank again.
        {L"porumeka.exe C:\\My Pictures\\cat.jpg", {"porumeka.exe", "C:\\My", "Pictures\\cat.jpg"}},
        {L"\"C:\\Program Files\\porumeka.exe\" \"C:\\My Pictures\\cat.jpg\"",
         {"C:\\Program Files\\porumeka.exe", "C:\\My Pictures\\cat.jpg"}},
        // A backslash before a quote is a plain character and the quote
        // still ends the stretch, unlike Windows' own argument rules.
        {L"p.exe \"C:\\dir\\\" x", {"p.exe", "C:\\dir\\", "x"}},
        // Quotes in the middle of an item are removed; what they enclose
        // joins it.
        {L"p.exe a\"b c\"d", {"p.exe", "ab cd"}},
        // Empty quoted items are dropped, alone or among others.
        {L"p.exe \"\"", {"p.exe"}},
        {L"p.exe \"\" a.jpg \"\"\"\"", {"p.exe", "a.jpg"}},
        // Runs of blanks and control characters separate alike.
        {L"p.exe\t\ta.jpg \r\n\x1f b.bmp  ", {"p.exe", "a.jpg", "b.bmp"}},
        // An unclosed quote runs to the end, blanks included.
        {L"p.exe \"a b  ", {"p.exe", "a b  "}},
        // Names in Japanese and outside code page 932 come as UTF-8.
        {L"p.exe \u8868.jpg \uD55C\uAE00.bmp \U0001F600.jpg",
         {"p.exe", "\xE8\xA1\xA8.jpg", "\xED\x95\x9C\xEA\xB8\x80.bmp", "\xF0\x9F\x98\x80.jpg"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitCommandLine(c.line), c.items) << testing::PrintToString(std::wstring(c.line));
}

} // namespace
} // namespace porumeka
