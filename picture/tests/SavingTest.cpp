#include "picture/Saving.h"

#include "platform/system/Exception.h"
#include "testing/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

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

// A file by the output's name that is the source picture under another
// name is refused with the creation error, before anything is written.
TEST(OutputPath, TheSourcePictureIsNeverTheOutput)
{
    namespace fs = std::filesystem;
    const samples::ScratchFolder folder("saving");
    const auto file = [&](const char* name) { return folder.File(name); };
    std::ofstream(file("cat.jpg")) << "the picture";
    std::ofstream(file("other.jpg")) << "the picture";
    std::error_code ignored;
    fs::create_hard_link(file("cat.jpg"), file("second-name.jpg"));
    const bool links = (fs::create_symlink(file("cat.jpg"), file("link.jpg"), ignored), !ignored) &&
                       (fs::create_symlink(file("other.jpg"), file("link-elsewhere.jpg"), ignored), !ignored);

    struct Case { const char* output; bool refused; bool needsLinks; };
    const Case cases[] = {
        {"missing.jpg", false, false},
        {"other.jpg", false, false},       // the same bytes, another file
        {"second-name.jpg", true, false},  // a hard link of the source
        {"link.jpg", true, true},
        {"link-elsewhere.jpg", false, true},
    };
    const std::string source = file("cat.jpg") + " ";
    for (const Case& c : cases) {
        if (c.needsLinks && !links)
            continue;
        const std::string output = file(c.output);
        if (c.refused) {
            try {
                CheckOutputIsNotTheSource(output, source);
                ADD_FAILURE() << c.output << " was taken as a place to save";
            } catch (const EFCreateError& e) {
                EXPECT_EQ(e.Message(), EFCreateError(output).Message());
            }
        } else {
            EXPECT_NO_THROW(CheckOutputIsNotTheSource(output, source)) << c.output;
        }
    }
}

} // namespace
} // namespace porumeka
