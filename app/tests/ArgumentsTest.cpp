// The command line is the program's alone: words that Qt would take for its
// own options reach the program as they stand, and Qt acts on none of them.
#include "platform/components/Application.h"

#include <QApplication>
#include <QGuiApplication>
#include <QStyle>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace porumeka {
namespace {

// Qt's own options, each with the value it would take, and an empty item,
// which the program drops.
const std::vector<std::string> kWords = {
    "-display", ":77", "-platform", "minimal", "-style", "windows", "-geometry", "10x10+5+5",
    "--help", "-reverse", "", "-qwindowtitle", "x", "-session", "s", "-name", "n", "x.jpg",
};

TEST(Arguments, AreTheProgramsAlone)
{
    std::vector<std::string> expected;
    for (const std::string& word : kWords)
        if (!word.empty())
            expected.push_back(word);
    EXPECT_EQ(Application->Params(), expected);

    // Qt saw the program's name only, and went by the environment.
    EXPECT_EQ(QCoreApplication::arguments(), QStringList{"arguments_tests"});
    EXPECT_EQ(QGuiApplication::platformName(), "offscreen");
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    EXPECT_NE(QApplication::style()->name().toLower(), "windows");
}

} // namespace
} // namespace porumeka

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::vector<std::string> words = porumeka::kWords;
    std::string name = "arguments_tests";
    std::vector<char*> programArgv{name.data()};
    for (std::string& word : words)
        programArgv.push_back(word.data());
    programArgv.push_back(nullptr);
    int programArgc = int(programArgv.size()) - 1;
    porumeka::TApplication application(programArgc, programArgv.data());
    return RUN_ALL_TESTS();
}
