#include "picture/Saving.h"

#include <gtest/gtest.h>

namespace porumeka {
namespace {

TEST(OutputPath, BesideTheSourceWithTheNewExtension)
{
    struct Case { const char* source; const char* output; };
    // Every source path ends with the blank the argument intake adds.
    const Case cases[] = {
        {"/pics/cat.jpg ", "/pics/ポルメカ ～ cat.jpg"},
        {"/pics/Cat.JPEG ", "/pics/ポルメカ ～ Cat.jpg"},
        {"/pics/scan.bmp ", "/pics/ポルメカ ～ scan.jpg"},
        {"/pics/cat ", "/pics/ポルメカ ～ cat .jpg"},
        {"/my.pics/cat ", "/my.pics/ポルメカ ～ cat .jpg"},
        {"/pics/archive.tar.gz ", "/pics/ポルメカ ～ archive.tar.jpg"},
        {"cat.jpg ", "ポルメカ ～ cat.jpg"},
        {"写真/表.jpg ", "写真/ポルメカ ～ 表.jpg"},
        {"/写真/ソ.bmp ", "/写真/ポルメカ ～ ソ.jpg"},
        {"/a.jpg /b.jpg ", "/a.jpg /ポルメカ ～ b.jpg"},
#ifdef _WIN32
        // Windows' separators: '\\', the drive's ':' and '/'.
        {"C:\\My Pictures\\cat.jpg ", "C:\\My Pictures\\ポルメカ ～ cat.jpg"},
        {"C:cat.bmp ", "C:ポルメカ ～ cat.jpg"},
        {"\\\\server\\share\\写真\\ソ.bmp ", "\\\\server\\share\\写真\\ポルメカ ～ ソ.jpg"},
        {"C:\\my.pics/cat ", "C:\\my.pics/ポルメカ ～ cat .jpg"},
        {"D:\\a.b\\c ", "D:\\a.b\\ポルメカ ～ c .jpg"},
#else
        {"/pics/back\\slash:colon.jpg ", "/pics/ポルメカ ～ back\\slash:colon.jpg"},
#endif
    };
    for (const Case& c : cases)
        EXPECT_EQ(OutputPathFor(c.source), c.output) << c.source;
}

TEST(OutputPath, SavedMessageNamesThePictureArea)
{
    EXPECT_EQ(SavedMessage(554, 553), "554 x 553 のポルメカ形式で保存しました。");
    EXPECT_EQ(SavedMessage(434, 433), "434 x 433 のポルメカ形式で保存しました。");
}

} // namespace
} // namespace porumeka
