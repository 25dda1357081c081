// A whole run of the real window and timer, in-process on an X server: the
// program started on a file that doesn't exist slides a white picture area
// in and saves it.
#include "platform/system/Clock.h"
#include "platform/system/FileIO.h"
#include "platform/formats/Jpeg.h"
#include "app/MainWindow1/MainWindow1.h"
#include "animation/Slide.h"
#include "platform/components/Shell.h"
#include "app/tests/TestSupport.h"
#include "testing/Files.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace porumeka {
namespace {

// Points at a local of main, which sets it before the tests run and keeps the folder until they
// have ended.
const samples::ScratchFolder* gDir = nullptr;

// Run() blocks until the program has slid in, saved and ended. Meanwhile a watcher records the
// window's positions, which are then compared with the slide functions, and the saved file with
// the window's pixels.
TEST(WholeRun, SlidesInStepsOfOneAxisThenSavesAndEnds)
{
    test::TBoxAnswerer answerer;
    std::vector<TPosition> track;
    bool sawWindowBeforeMain = false;

    // Fills the global MainForm1 and makes it the application's main window, so that its end is
    // also the end of Run().
    Application->CreateForm(MainForm1);
    ASSERT_EQ(Application->MainForm(), MainForm1);
    const TEntrySide side = TEntrySide(MainForm1->EntrySide);
    EXPECT_EQ(side, EntrySideForMinute(LocalMinute()));
    if (const char* fake = std::getenv("FAKETIME")) {
        // "@YYYY-MM-DD HH:MM:SS": the run was started at that minute.
        const int minute = std::atoi(std::string(fake).substr(15, 2).c_str());
        // Counting the leading "@", the minutes are characters 15 and 16.
        EXPECT_EQ(side, EntrySideForMinute(minute)) << fake;
    }
    // Taken before the run, as the first position the watcher should record.
    const TPosition parked{MainForm1->Left(), MainForm1->Top()};
    EXPECT_EQ(parked, ParkedPosition(side, ScreenWidth(), ScreenHeight()));

    // Watches the window between ticks (the ticks come every 20 ms).
    QTimer watcher;
    watcher.setInterval(1);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (!MainForm1)
            return;
        sawWindowBeforeMain |= !MainForm1->Visible();
        const TPosition now{MainForm1->Left(), MainForm1->Top()};
        // Records changes only, so the many looks between two ticks leave one entry.
        if (track.empty() || !(track.back() == now))
            track.push_back(now);
    });
    // Started before Run(), whose event loop delivers its timeouts alongside the window's own
    // ticks.
    watcher.start();
    Application->Run();
    watcher.stop();

    // The window was parked, then came to its start and took a step at once,
    // then moved 32 pixels a tick along its axis only.
    ASSERT_GE(track.size(), 3u);
    EXPECT_EQ(track.front(), parked);
    const bool horizontal = side == esLeft || side == esRight;
    const int direction = (side == esLeft || side == esTop) ? 32 : -32;
    // Starts at 2 because the move from entry 0 to entry 1 is the jump from the parked place to
    // the start plus one step. From the left, each later move has dx = 32 and dy = 0.
    for (std::size_t i = 2; i < track.size(); ++i) {
        const int dx = track[i].Left - track[i - 1].Left;
        const int dy = track[i].Top - track[i - 1].Top;
        EXPECT_EQ(horizontal ? dx : dy, direction)
            << "move " << i << " from " << track[i - 1].Left << "," << track[i - 1].Top << " to " << track[i].Left
            << "," << track[i].Top;
        EXPECT_EQ(horizontal ? dy : dx, 0) << "move " << i;
    }
    const int w = MainForm1->Width(), h = MainForm1->Height();
    TPosition expected = StartPosition(side, ScreenWidth(), ScreenHeight(), w, h);
    // Replays the slide without a window: each call moves expected one step and returns true at
    // the end, so the loop needs no body.
    while (!StepTowardCentre(side, ScreenWidth(), ScreenHeight(), w, h, expected)) {
    }
    EXPECT_EQ(track.back(), expected);

    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].caption, "ポルメカ");
    EXPECT_EQ(answerer.Seen()[0].text, "554 x 553 のポルメカ形式で保存しました。");
    // Zero is QMessageBox::NoIcon.
    EXPECT_EQ(answerer.Seen()[0].icon, 0);
    EXPECT_FALSE(MainForm1->Timer1->Enabled());
    EXPECT_TRUE(Application->Terminated());

    const std::string saved = gDir->Path() + "/ポルメカ ～ missing.jpg";
    TJPEGImage jpeg;
    jpeg.LoadFromFile(saved);
    EXPECT_EQ(jpeg.Width(), 600);
    EXPECT_EQ(jpeg.Height(), 600);
    // The file is exactly what cjpeg makes of the pixels the window showed.
    const TBitmap& shown = MainForm1->ClientBitmap();
    const std::string ppm = gDir->Path() + "/shown.ppm";
    {
        std::FILE* out = std::fopen(ppm.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fprintf(out, "P6\n%d %d\n255\n", shown.Width(), shown.Height());
        for (int y = 0; y < shown.Height(); ++y)
            for (int x = 0; x < shown.Width(); ++x) {
                const std::uint8_t* p = shown.ScanLine(y) + 3 * x;
                // PPM wants red, green, blue, while the bitmap's rows hold blue first.
                const std::uint8_t rgb[3] = {p[2], p[1], p[0]};
                std::fwrite(rgb, 1, 3, out);
            }
        // Closed here so that the whole file is on disk before cjpeg reads it.
        std::fclose(out);
    }
    // Where cjpeg isn't installed, the comparison byte by byte is left out and the other checks
    // still count.
    if (access("/usr/bin/cjpeg", X_OK) == 0) {
        const std::string reference = gDir->Path() + "/reference.jpg";
        // Quality, baseline and the float transform must match the settings of the save, or the
        // files differ even for equal pixels.
        ASSERT_EQ(std::system(("/usr/bin/cjpeg -quality 80 -baseline -dct float -outfile '" + reference + "' '" +
                               ppm + "'")
                                  .c_str()),
                  0);
        EXPECT_EQ(ReadWholeFile(saved), ReadWholeFile(reference));
    }

    const TBitmap pixels = jpeg.ToBitmap(TScreenKind::TrueColour);
    // Pixel 300, 300 lies well inside the picture area, which is white as no picture was loaded.
    // The limit of 250 leaves room for JPEG loss.
    const std::uint8_t* centre = pixels.ScanLine(300) + 300 * 3;
    EXPECT_GE(centre[0], 250);
    EXPECT_GE(centre[1], 250);
    EXPECT_GE(centre[2], 250);
}

} // namespace
} // namespace porumeka

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const porumeka::samples::ScratchFolder dir("app-run");
    porumeka::gDir = &dir;
    // The file is never created. Its path is the program's one argument, and the output is saved
    // beside it.
    const std::string missing = dir.Path() + "/missing.jpg";
    char name[] = "app_run_tests";
    // argv needs writable characters, so the path is copied and given its own final null.
    std::vector<char> arg(missing.begin(), missing.end());
    arg.push_back('\0');
    char* qtArgv[] = {name, arg.data(), nullptr};
    int qtArgc = 2;
    porumeka::TApplication application(qtArgc, qtArgv);
    application.Initialize();
    application.SetTitle("ポルメカ");
    return RUN_ALL_TESTS();
}
