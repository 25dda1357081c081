/*
 * Checks the path functions against tables of literal paths and the parts expected of each. The
 * functions work on text alone, so none of the paths has to exist. One table covers the splitting
 * into folder, file name, title and extension, the other the two ways of trimming a path's end.
 * The separators differ by system, so some rows are compiled for Windows only and one for the
 * others only.
 */
#include "platform/system/Paths.h"

#include <gtest/gtest.h>

namespace porumeka {
namespace {

TEST(Paths, SplitAtTheLastSeparatorAndTheFileNamesLastFullStop)
{
    struct Case { const char* path; const char* folder; const char* fileName; const char* title; const char* extension; };
    // A full stop counts only within the file name. In "/my.photos/cat " the last one is at 3,
    // before the name's start at 11, so the extension starts at the path's size, 15, and is empty;
    // the blank then stays with the title.
    const Case cases[] = {
        {"", "", "", "", ""},
        {"name", "", "name", "name", ""},
        {"cat.jpg ", "", "cat.jpg ", "cat", ".jpg "},
        {"/photos/cat.JPEG ", "/photos/", "cat.JPEG ", "cat", ".JPEG "},
        {"/photos/archive.tar.gz", "/photos/", "archive.tar.gz", "archive.tar", ".gz"},
        {"/my.photos/cat ", "/my.photos/", "cat ", "cat ", ""},
        {"/photos/cat. ", "/photos/", "cat. ", "cat", ". "},
        {"/home/u/.profile", "/home/u/", ".profile", "", ".profile"},
        {"/photos/", "/photos/", "", "", ""},
        {"/", "/", "", "", ""},
        {"//photos//cat.bmp", "//photos//", "cat.bmp", "cat", ".bmp"},
        {"/photos/a.jpg /b.bmp ", "/photos/a.jpg /", "b.bmp ", "b", ".bmp "},
        // Multi-byte characters are never part of a separator or full stop.
        {"/写真/表.jpg ", "/写真/", "表.jpg ", "表", ".jpg "},
        {"写真/ソ.bmp ", "写真/", "ソ.bmp ", "ソ", ".bmp "},
#ifdef _WIN32
        {"C:\\写真\\表.jpg ", "C:\\写真\\", "表.jpg ", "表", ".jpg "},
        {"C:cat.jpg", "C:", "cat.jpg", "cat", ".jpg"},
        {"C:\\photos/cat", "C:\\photos/", "cat", "cat", ""},
#else
        {"/photos/back\\slash:colon.jpg ", "/photos/", "back\\slash:colon.jpg ", "back\\slash:colon", ".jpg "},
#endif
    };
    for (const Case& c : cases) {
        // The quotes around the path in a failure's text make a trailing blank visible.
        EXPECT_EQ(FolderOf(c.path), c.folder) << '"' << c.path << '"';
        EXPECT_EQ(FileNameOf(c.path), c.fileName) << '"' << c.path << '"';
        EXPECT_EQ(TitleOf(c.path), c.title) << '"' << c.path << '"';
        EXPECT_EQ(ExtensionOf(c.path), c.extension) << '"' << c.path << '"';
        // Joined again, the parts must give the whole, so that no byte is lost or counted twice at
        // a cut.
        EXPECT_EQ(FolderOf(c.path) + FileNameOf(c.path), c.path) << '"' << c.path << '"';
        EXPECT_EQ(TitleOf(c.path) + ExtensionOf(c.path), c.fileName) << '"' << c.path << '"';
    }
}

TEST(Paths, TrailingBlanksAndFullStops)
{
    struct Case { const char* path; const char* lessFinalBlank; const char* lessBlanksAndFullStops; };
    // The first function takes off one blank at most, the second cuts after the last character
    // that is neither blank nor full stop. "cat.jpg. . " thus becomes "cat.jpg. ." or "cat.jpg",
    // while the inner ". " of "cat. jpg " stays, as the search stops at the g. With nothing but
    // blanks and stops the result is empty.
    const Case cases[] = {
        {"", "", ""},
        {"cat.jpg", "cat.jpg", "cat.jpg"},
        {"cat.jpg ", "cat.jpg", "cat.jpg"},
        {"cat.jpg  ", "cat.jpg ", "cat.jpg"},
        {"cat.jpg. . ", "cat.jpg. .", "cat.jpg"},
        {"cat. jpg ", "cat. jpg", "cat. jpg"},
        {" cat", " cat", " cat"},
        {"/photos/ ", "/photos/", "/photos/"},
        {" ", "", ""},
        {" . ", " .", ""},
        {"...", "...", ""},
        {"表 ", "表", "表"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WithoutFinalBlank(c.path), c.lessFinalBlank) << '"' << c.path << '"';
        EXPECT_EQ(WithoutTrailingBlanksAndFullStops(c.path), c.lessBlanksAndFullStops) << '"' << c.path << '"';
    }
}

} // namespace
} // namespace porumeka
