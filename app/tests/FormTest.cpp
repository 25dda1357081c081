/*
 * Builds the main window directly, without entering Application->Run, and checks its layout, drawn
 * pixels, closing, framing, saving and message boxes. The window tests set the client size or
 * source path by hand, call the handlers themselves, and compare bounds, pixels or files written
 * to a scratch folder. Tests that raise a box construct a TBoxAnswerer first and read what was
 * shown from Seen(). main makes one TApplication for the whole run, so its icon and title, like
 * the environment, carry over from one test to the next.
 */
#include "platform/components/Dialogs.h"
#include "platform/formats/Jpeg.h"
#include "app/MainWindow1/MainWindow1.h"
#include "app/tests/TestSupport.h"
#include "testing/Files.h"
#include "platform/qt/NativeWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace porumeka {
namespace {

using test::TBoxAnswerer;

// A control's place and size as one value, so that a single EXPECT_EQ covers all four numbers.
struct Bounds {
    int left, top, width, height;
    bool operator==(const Bounds& o) const
    {
        return left == o.left && top == o.top && width == o.width && height == o.height;
    }
};
// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// Bounds. A failure then prints as "24,24 554x553" instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Bounds& b)
{
    return os << b.left << "," << b.top << " " << b.width << "x" << b.height;
}
Bounds Of(const TControl* c) { return {c->Left(), c->Top(), c->Width(), c->Height()}; }

// The frame window on its own, its animation clock stopped: these tests
// drive it by hand, and its ticks would look for the application's window.
struct TQuietForm : TMainForm1 {
    // The base constructor leaves the timer running, so it is stopped here in the body, before an
    // event loop can deliver a tick.
    TQuietForm() : TMainForm1(nullptr) { Timer1->SetEnabled(false); }
};

TEST(FrameWindow, ControlsFollowTheClientSize)
{
    TQuietForm form;
    // The last two sizes are the edge of the layout: 47 x 48 leaves a picture area of 1 x 1, and
    // 46 x 47 leaves 0 x 0.
    const std::pair<int, int> sizes[] = {{600, 600}, {480, 480}, {300, 520}, {47, 48}, {46, 47}};
    for (auto [w, h] : sizes) {
        form.SetClientWidth(w);
        form.SetClientHeight(h);
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        // The frame takes 24 pixels on the left and 22 on the right, 24 at the top and 23 at the
        // bottom, hence 46 and 47. A client of 600 x 600 gives an area of 554 x 553.
        EXPECT_EQ(Of(form.Image2), (Bounds{24, 24, w - 46, h - 47}));
        EXPECT_EQ(Of(form.Image4), (Bounds{0, 0, 24, 24}));
        EXPECT_EQ(Of(form.Image5), (Bounds{w - 22, 0, 22, 24}));
        EXPECT_EQ(Of(form.Image6), (Bounds{0, h - 23, 24, 23}));
        EXPECT_EQ(Of(form.Image7), (Bounds{w - 22, h - 23, 22, 23}));
        // The side piece starts at 23, one row over the 24-row corner above it, and ends at 23 +
        // (h - 46) = h - 23, where the lower corner begins.
        EXPECT_EQ(Of(form.Image8), (Bounds{0, 23, 24, h - 46}));
        EXPECT_EQ(Of(form.Image9), (Bounds{24, 0, w - 46, 24}));
        // Likewise this piece covers the last column of the bottom left corner and ends at 23 + (w
        // - 45) = w - 22, where the right corner begins.
        EXPECT_EQ(Of(form.Image10), (Bounds{23, h - 23, w - 45, 23}));
        EXPECT_EQ(Of(form.Image11), (Bounds{w - 22, 23, 22, h - 46}));
        // Panel1 and Image1 keep their design bounds whatever the client size.
        EXPECT_EQ(Of(form.Panel1), (Bounds{576, 0, 600, 600}));
        EXPECT_EQ(Of(form.Image1), (Bounds{0, 0, 600, 600}));
        // The button keeps its centre at 301 of 600 across and 300 down,
        // give or take the rounding of its halves.
        const int centreX = 301 * w / 600, centreY = 300 * h / 600;
        // The expected centre is an integer division: a width of 480 gives 301 * 480 / 600 = 240,
        // cut from 240.8. That cut and the button's own rounding are why one pixel of difference
        // is allowed.
        EXPECT_NEAR(form.Button1->Left() + 37, centreX, 1);
        EXPECT_NEAR(form.Button1->Top() + 10, centreY, 1);
    }
}

TEST(FrameWindow, TheWindowsSettings)
{
    {
        // A plain TMainForm1 is needed to see the timer's initial state, since TQuietForm turns it
        // off. It is destroyed at the end of the block, before any loop runs.
        TMainForm1 ticking(nullptr);
        EXPECT_TRUE(ticking.Timer1->Enabled());
    }
    TQuietForm form;
    EXPECT_EQ(form.Caption(), "ポルメカ！");
    EXPECT_EQ(form.ClientWidth(), 600);
    EXPECT_EQ(form.ClientHeight(), 600);
    EXPECT_FALSE(form.Visible());
    EXPECT_FALSE(form.Panel1->Visible());
    EXPECT_FALSE(form.Button1->Visible());
    EXPECT_EQ(form.Button1->Caption(), "保存");
    EXPECT_TRUE(form.Image1->AutoSize());
    EXPECT_TRUE(form.Image1->Stretch());
    EXPECT_FALSE(form.Image1->HasPicture());
    EXPECT_FALSE(form.Image2->HasPicture());
    EXPECT_EQ(form.Timer1->Interval(), 20);
    EXPECT_EQ(form.Timer1->Tag(), 0);
    EXPECT_TRUE(form.SourcePath.empty());
    EXPECT_TRUE(form.SourceExtension.empty());
    // Sizes of the artwork itself, in the same order as pieces below; the two arrays are matched
    // by index, and the zeros for left and top are not compared. The side and edge pictures are
    // 526 or 500 long, shorter than the 554 or 555 pixels they cover at 600 x 600, so they are
    // stretched.
    const Bounds pictures[] = {{0, 0, 24, 24}, {0, 0, 22, 24}, {0, 0, 24, 23}, {0, 0, 22, 23},
                               {0, 0, 24, 526}, {0, 0, 500, 24}, {0, 0, 500, 23}, {0, 0, 22, 526}};
    const TImage* pieces[] = {form.Image4, form.Image5, form.Image6, form.Image7,
                              form.Image8, form.Image9, form.Image10, form.Image11};
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(pieces[i]->HasPicture()) << pieces[i]->Name();
        EXPECT_EQ(pieces[i]->Picture().Width(), pictures[i].width) << pieces[i]->Name();
        EXPECT_EQ(pieces[i]->Picture().Height(), pictures[i].height) << pieces[i]->Name();
        EXPECT_EQ(pieces[i]->Picture().PixelFormat(), TPixelFormat::pf24bit) << pieces[i]->Name();
    }
}

// Checks the frame drawn for a w x h client: the olive line right round the
// picture area, and the white area inside it.
void ExpectFrame(TMainForm1& form, int w, int h)
{
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const TBitmap& client = form.ClientBitmap();
    // The loops below index by w and h, so a bitmap of another size must end the check here.
    // ASSERT returns from this helper alone; the calling test goes on.
    ASSERT_EQ(client.Width(), w);
    ASSERT_EQ(client.Height(), h);
    // Rows hold three bytes a pixel in the order blue, green, red; the lambda turns them into red,
    // green, blue. The 3 * x offset holds for 24-bit bitmaps only.
    auto px = [&](int x, int y) {
        const std::uint8_t* p = client.ScanLine(y) + 3 * x;
        return std::array<int, 3>{p[2], p[1], p[0]};
    };
    const std::array<int, 3> olive{128, 128, 64}, white{255, 255, 255};
    // The line lies on the frame pieces, just outside the picture area: column 23 is the last of
    // the left piece and w - 22 the first of the right one. At 600 x 600 it runs along columns 23
    // and 578 and rows 23 and 577.
    for (int y = 23; y <= h - 23; ++y) {
        EXPECT_EQ(px(23, y), olive) << "left line, row " << y;
        EXPECT_EQ(px(w - 22, y), olive) << "right line, row " << y;
    }
    for (int x = 23; x <= w - 22; ++x) {
        EXPECT_EQ(px(x, 23), olive) << "top line, column " << x;
        EXPECT_EQ(px(x, h - 23), olive) << "bottom line, column " << x;
    }
    // Samples the area, about 8800 points at 600 x 600, and stops at the first wrong one so that a
    // failure doesn't print thousands of lines.
    for (int y = 24; y < h - 23; y += 7)
        for (int x = 24; x < w - 22; x += 5)
            ASSERT_EQ(px(x, y), white) << x << "," << y;
    // Outside the line only frame: nothing of it is olive or white.
    for (int y = 0; y < h; y += 3) {
        EXPECT_NE(px(0, y), white);
        EXPECT_NE(px(w - 1, y), white);
    }
}

// The same form is drawn at both sizes, so the second check also covers drawing again after a
// resize.
TEST(FrameWindow, TheFrameArtworkAt600And480)
{
    TQuietForm form;
    ExpectFrame(form, 600, 600);
    form.SetClientHeight(480);
    form.SetClientWidth(480);
    ExpectFrame(form, 480, 480);
}

// ClientBitmap draws when something visible has changed and otherwise hands back the earlier
// drawing; RenderCount tells the two apart. The first call brings the drawing up to date, so that
// the count taken after it is a fair base.
TEST(FrameWindow, MovingTheWindowDoesNotDrawItAgain)
{
    TQuietForm form;
    form.ClientBitmap();
    const int drawn = form.RenderCount();
    for (int i = 0; i < 10; ++i) {
        form.SetLeft(form.Left() + 32);
        form.SetTop(form.Top() - 32);
        form.ClientBitmap();
    }
    EXPECT_EQ(form.RenderCount(), drawn);
    form.Image1->SetPicture(TBitmap(5, 5, TPixelFormat::pf24bit)); // hidden: no change on screen
    form.ClientBitmap();
    EXPECT_EQ(form.RenderCount(), drawn);
    // A change of client size does need a new drawing, and exactly one: this shows that the
    // unchanged counts above don't come from a counter that never moves.
    form.SetClientWidth(500);
    form.ClientBitmap();
    EXPECT_EQ(form.RenderCount(), drawn + 1);
}

TEST(FrameWindow, TheCanvasBitmapKeepsItsFirstSize)
{
    TQuietForm form;
    // Asking for the canvas gives Image2 a bitmap of the control's size at that moment, 554 x 553.
    // Shrinking the client to 480 makes the control 434 wide, but the bitmap is neither cut nor
    // made anew.
    TCanvas& canvas = form.Image2->Canvas();
    EXPECT_EQ(canvas.Target().Width(), 554);
    EXPECT_EQ(canvas.Target().Height(), 553);
    form.SetClientWidth(480);
    form.SetClientHeight(480);
    EXPECT_EQ(form.Image2->Width(), 434);
    EXPECT_EQ(form.Image2->Picture().Width(), 554);
    EXPECT_EQ(form.Image2->Picture().Height(), 553);
}

TEST(FrameWindow, APictureAreaWithNoRoomGetsAnEmptyCanvas)
{
    TQuietForm form;
    // The area would be 40 - 46 = -6 wide and 40 - 47 = -7 high. Drawing on it must do nothing,
    // and the window must still be drawn at its own size.
    form.SetClientWidth(40);
    form.SetClientHeight(40);
    TBitmap picture(40, 40, TPixelFormat::pf24bit);
    form.Image2->Canvas().Draw(-3, -3, picture);
    EXPECT_TRUE(form.Image2->Picture().Empty());
    EXPECT_EQ(form.ClientBitmap().Width(), 40);
}

TEST(FrameWindow, ACloseBeforeItIsTheMainWindowOnlyHidesIt)
{
    TMainForm1 form(nullptr); // no loop runs here, so it never ticks
    form.Show();
    // The form was made directly and not through Application->CreateForm, so it isn't the
    // application's main window, and closing it ends neither the program nor the timer.
    form.Close();
    EXPECT_FALSE(form.Visible());
    EXPECT_FALSE(Application->Terminated());
    EXPECT_TRUE(form.Timer1->Enabled());
}

TEST(FrameWindow, EscapeAndCtrlWCloseTheWindowAsTheCloseBoxDoes)
{
    struct Case { Qt::Key key; Qt::KeyboardModifiers modifiers; bool closes; };
    const Case cases[] = {
        {Qt::Key_Escape, Qt::NoModifier, true},
        {Qt::Key_W, Qt::ControlModifier, true},
        {Qt::Key_W, Qt::NoModifier, false},
        {Qt::Key_Return, Qt::NoModifier, false},
        {Qt::Key_Space, Qt::NoModifier, false},
        {Qt::Key_Q, Qt::ControlModifier, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
        // A fresh form for each key, since one that was closed is already hidden and would prove
        // nothing for the next.
        TQuietForm form;
        form.Show();
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        // sendEvent delivers the key to the widget at once and returns when it has been handled,
        // so neither an event loop nor keyboard focus is needed. The event stays owned by this
        // function.
        QCoreApplication::sendEvent(TQtWindow::Of(form).Widget(), &press);
        // Not the main window: closing hides it, as the close box does.
        EXPECT_EQ(form.Visible(), !c.closes);
        EXPECT_FALSE(Application->Terminated());
    }
}

TEST(Application, TheProgramsIconIsEveryWindowsIcon)
{
    Application->SetIcon(":/porumeka/icons/porumeka-32.bmp");
    const QIcon icon = QApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(32, 32)});
    QMessageBox box;
    // Copies of one QIcon share a cache key, so equal keys show that the box took the
    // application's icon without being given one.
    EXPECT_EQ(box.windowIcon().cacheKey(), icon.cacheKey());
    EXPECT_THROW(Application->SetIcon(":/porumeka/icons/none.bmp"), Exception);
}

TEST(Application, ExceptionsFromHandlersShowTheErrorBox)
{
    TBoxAnswerer answerer;
    struct Case { std::function<void()> handler; std::string text; };
    // A message that ends in a closing bracket or a dot appears as it stands. An empty message, a
    // standard exception and a thrown int all give a box with no text, but still a box.
    const Case cases[] = {
        {[] { throw EInvalidGraphic(); }, "ビットマップイメージが不正です."},
        {[] { throw EJPEG(55); }, "JPEG エラー #55."},
        {[] { throw Exception("closing (paren)"); }, "closing (paren)"},
        {[] { throw Exception("ends with a dot."); }, "ends with a dot."},
        {[] { throw Exception(""); }, ""},
        {[] { throw std::runtime_error("not ours"); }, ""},
        {[] { throw 42; }, ""},
    };
    for (const Case& c : cases) {
        answerer.Clear();
        // Dispatch must let nothing escape, whatever the type thrown; the box has been shown and
        // answered by the time it returns.
        Application->Dispatch(c.handler);
        ASSERT_EQ(answerer.Seen().size(), 1u);
        EXPECT_EQ(answerer.Seen()[0].text, c.text);
        EXPECT_EQ(answerer.Seen()[0].caption, "ポルメカ");
        EXPECT_EQ(answerer.Seen()[0].icon, int(QMessageBox::Critical));
        EXPECT_EQ(answerer.Seen()[0].buttons, std::vector<std::string>{"OK"});
    }
}

// The message dialog and the standard error box wrap their text to at most
// half the screen's width, so that all of it can be read: a path with no
// blank, up to the longest Linux allows, is broken anywhere.
TEST(Boxes, TextsWrapAtHalfTheScreen)
{
    std::string longest = "/";
    // Each turn adds a name of 255 characters, the longest Linux allows, and a slash. From 1
    // character, sixteen turns give 1 + 16 * 256 = 4097, and the resize cuts that to 4095, the
    // longest path without its final null.
    for (char c = 'a'; longest.size() < 4095; ++c)
        longest += std::string(255, c) + "/";
    longest.resize(4095);
    const std::string folder200 = "/tmp/" + std::string(200, 'f') + "/ポルメカ ～ x.jpg";
    std::string blanks;
    for (int i = 0; i < 200; ++i)
        blanks += "word ";
    struct Case {
        const char* name;
        std::string text;
        bool errorBox;
    };
    const Case cases[] = {
        {"a short message", "アイコン（実行ファイル）上に画像ファイルをドロップしてください。", false},
        {"a long text with blanks", blanks, false},
        {"a folder of 200 characters", "ファイル " + folder200 + " を作成できません.", true},
        {"the longest path", "ファイル " + longest + " を作成できません.", true},
        {"the longest path as a message", longest, false},
    };
    TBoxAnswerer answerer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answerer.Clear();
        if (c.errorBox)
            ShowErrorBox("ポルメカ", c.text);
        else
            ShowMessage(c.text);
        ASSERT_EQ(answerer.Seen().size(), 1u);
        const test::TSeenBox& box = answerer.Seen()[0];
        // The text is compared twice: as handed to the box and as displayed, so wrapping may not
        // drop or alter characters in either.
        EXPECT_EQ(box.text, c.text) << "the box's own text stays as given";
        EXPECT_EQ(box.shownText, c.text);
        EXPECT_TRUE(box.textFits);
        EXPECT_GT(box.screenWidth, 0);
        EXPECT_LE(box.width, box.screenWidth / 2);
    }
}

TEST(FrameWindow, ASaveThatCantCreateItsFileSaysSoAndShowsNothingElse)
{
    TBoxAnswerer answerer;
    const samples::ScratchFolder dir("app-form");
    TQuietForm form;
    struct Case { std::string source, output; };
    // The trailing blank of each source is dropped from the output name. The three outputs fail
    // for different reasons: the folder is missing; two files joined by a blank count as one path,
    // whose folder "a.jpg " and so on doesn't exist; and a name of over 300 characters is past the
    // limit of 255.
    const Case cases[] = {
        {dir.Path() + "/missing/cat.jpg ", dir.Path() + "/missing/ポルメカ ～ cat.jpg"},
        {dir.Path() + "/a.jpg " + dir.Path() + "/b.jpg ", dir.Path() + "/a.jpg " + dir.Path() + "/ポルメカ ～ b.jpg"},
        {dir.Path() + "/" + std::string(300, 'n') + ".jpg ", dir.Path() + "/ポルメカ ～ " + std::string(300, 'n') + ".jpg"},
    };
    for (const Case& c : cases) {
        form.SourcePath = c.source;
        try {
            // Called directly, the handler lets its exception reach the test. Through
            // Application->Dispatch it would become an error box.
            form.Button1Click(&form);
            ADD_FAILURE() << "saved " << c.output;
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Message(), "ファイル " + c.output + " を作成できません");
        }
    }
    EXPECT_TRUE(answerer.Seen().empty());
    // The work picture holds the capture at the client size, auto-size off.
    EXPECT_FALSE(form.Image1->AutoSize());
    EXPECT_EQ(form.Image1->Picture().Width(), 600);
    EXPECT_EQ(form.Image1->Picture().Height(), 600);
}

TEST(FrameWindow, ASuccessfulSaveReplacesAnEarlierFileAndReportsThePictureArea)
{
    TBoxAnswerer answerer;
    const samples::ScratchFolder dir("app-form");
    TQuietForm form;
    form.SetClientHeight(480);
    form.SetClientWidth(480);
    form.SourcePath = dir.Path() + "/cat.jpg ";
    const std::string output = dir.Path() + "/ポルメカ ～ cat.jpg";
    // The temporary stream closes at the end of the statement, so the earlier file is complete on
    // disk before the save begins.
    std::ofstream(output) << "an earlier file";
    form.Button1Click(&form);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    // The message gives the picture area, 480 - 46 by 480 - 47, while the file checked below holds
    // the whole client area, frame included.
    EXPECT_EQ(answerer.Seen()[0].text, "434 x 433 のポルメカ形式で保存しました。");
    TJPEGImage saved;
    saved.LoadFromFile(output);
    EXPECT_EQ(saved.Width(), 480);
    EXPECT_EQ(saved.Height(), 480);
}

// Asking for the canvas never hands the window over to the window manager
// (a getter that ran nested event loops); the save does, as a step of its
// own before it captures the client area.
TEST(FrameWindow, TheSaveSettlesTheWindowAndTheCanvasDoesNot)
{
    TBoxAnswerer answerer;
    const samples::ScratchFolder dir("app-form");
    TQuietForm form;
    // Kept across the save, so the save has to change the flags of this same widget and not
    // replace it.
    const QWidget* window = TQtWindow::Of(form).Widget();
    form.Canvas().Target();
    form.ClientBitmap();
    // While this flag is set the window manager leaves the window alone. It has to be read before
    // the save, which clears it.
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::X11BypassWindowManagerHint));
    form.SourcePath = dir.Path() + "/cat.jpg ";
    form.Button1Click(&form);
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::X11BypassWindowManagerHint));
    EXPECT_EQ(answerer.Seen().size(), 1u);
}

// A 24-bit BMP of w x h, a gradient, written with its headers by hand.
void WriteBmp(const std::string& path, int w, int h)
{
    // BMP rows are padded to a multiple of four bytes: a width of 47 takes 141 bytes and is stored
    // in 144, a width of 1 takes 3 and is stored in 4.
    const std::uint32_t stride = (std::uint32_t(w) * 3 + 3) & ~3u;
    const std::uint32_t pixels = stride * std::uint32_t(h);
    std::string bytes = "BM";
    // Appends the lowest n bytes of v, least significant first, as BMP headers require; 54 in four
    // bytes becomes 36 00 00 00 in hexadecimal.
    const auto put = [&bytes](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            bytes += char((v >> (8 * i)) & 0xFF);
    };
    // The pixels start at 54, after a file header of 14 bytes and an information header of 40. The
    // fields of the next line make 24 of those 40, and the 16 zeros complete them.
    put(54 + pixels, 4), put(0, 4), put(54, 4);
    put(40, 4), put(std::uint32_t(w), 4), put(std::uint32_t(h), 4), put(1, 2), put(24, 2), put(0, 4), put(pixels, 4);
    bytes.append(16, '\0'); // resolution and colour counts
    std::string row(stride, '\0');
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Blue grows from left to right and green from the first stored row to the last, with
            // red fixed. As the height is positive, the first row stored is the bottom one. The
            // padding bytes stay zero.
            row[std::size_t(x) * 3] = char(x * 255 / w);
            row[std::size_t(x) * 3 + 1] = char(y * 255 / h);
            row[std::size_t(x) * 3 + 2] = char(128);
        }
        out.write(row.data(), std::streamsize(stride));
    }
}

// Framing the whole picture, the window takes the picture's shape: the
// picture scaled down to fit 554 x 553, never up, the frame around it, the
// saved file the client area and the saved-message the picture area.
TEST(FrameWindow, FramingTheWholePictureGivesTheWindowThePicturesShape)
{
    TBoxAnswerer answerer;
    const samples::ScratchFolder dir("app-form");
    struct Case { int pw, ph, aw, ah; };
    // Picture size, then the area expected, rounded to the nearest pixel. 4000 x 3000 is limited
    // by its width: 3000 * 554 / 4000 = 415.5 gives 416. 3000 x 4000 is limited by its height:
    // 3000 * 553 / 4000 = 414.75 gives 415. Pictures that already fit keep their size.
    const Case cases[] = {
        {1, 1, 1, 1},           {47, 47, 47, 47},         {554, 553, 554, 553}, {555, 553, 554, 552},
        {4000, 3000, 554, 416}, {3000, 4000, 415, 553},   {30000, 200, 554, 4}, {200, 30000, 4, 553},
    };
    for (const Case& c : cases) {
        const std::string size = std::to_string(c.pw) + "x" + std::to_string(c.ph);
        SCOPED_TRACE(size);
        TQuietForm form;
        form.Framing = TFraming::Whole;
        form.SourcePath = dir.Path() + "/" + size + ".bmp ";
        WriteBmp(dir.Path() + "/" + size + ".bmp", c.pw, c.ph);
        // The framing and the path must be set before loading, which already gives Image1 its
        // fitted size. PrepareFirstTick then sizes the client around it, so a picture of 1 x 1
        // gets a client of 47 x 48.
        form.LoadSourcePicture();
        EXPECT_EQ(form.Image1->Width(), c.aw);
        EXPECT_EQ(form.Image1->Height(), c.ah);
        form.PrepareFirstTick();
        EXPECT_EQ(form.ClientWidth(), c.aw + 46);
        EXPECT_EQ(form.ClientHeight(), c.ah + 47);
        EXPECT_EQ(Of(form.Image2), (Bounds{24, 24, c.aw, c.ah}));
        // The frame along both sides as for a square: the right and bottom
        // pieces at the client's edges, the edge pieces stretched between.
        EXPECT_EQ(Of(form.Image7), (Bounds{c.aw + 24, c.ah + 24, 22, 23}));
        EXPECT_EQ(Of(form.Image10), (Bounds{23, c.ah + 24, c.aw + 1, 23}));
        EXPECT_EQ(Of(form.Image11), (Bounds{c.aw + 24, 23, 22, c.ah + 1}));
        answerer.Clear();
        form.Button1Click(&form);
        ASSERT_EQ(answerer.Seen().size(), 1u);
        EXPECT_EQ(answerer.Seen()[0].text,
                  std::to_string(c.aw) + " x " + std::to_string(c.ah) + " のポルメカ形式で保存しました。");
        TJPEGImage saved;
        // The output takes the extension .jpg in place of the source's .bmp.
        saved.LoadFromFile(dir.Path() + "/ポルメカ ～ " + size + ".jpg");
        EXPECT_EQ(saved.Width(), c.aw + 46);
        EXPECT_EQ(saved.Height(), c.ah + 47);
    }
}

// Nothing loaded, framing the whole picture leaves the client area at its
// 600 x 600, as the centre's way does.
TEST(FrameWindow, FramingTheWholeOfNoPictureKeepsTheDesignSize)
{
    const samples::ScratchFolder dir("app-form");
    TQuietForm form;
    form.Framing = TFraming::Whole;
    form.SourcePath = dir.Path() + "/missing.jpg ";
    form.PrepareFirstTick();
    EXPECT_EQ(form.ClientWidth(), 600);
    EXPECT_EQ(form.ClientHeight(), 600);
    EXPECT_EQ(Of(form.Image2), (Bounds{24, 24, 554, 553}));
}

TEST(FrameWindow, TheFramingComesFromTheEnvironment)
{
    struct Case { const char* value; TFraming framing; };
    // Only the exact word "whole" selects the whole picture: another case, a trailing blank, an
    // empty value or no variable at all gives the centre. A null value stands for unset.
    const Case cases[] = {{nullptr, TFraming::Centre}, {"whole", TFraming::Whole}, {"", TFraming::Centre},
                          {"Whole", TFraming::Centre}, {"centre", TFraming::Centre}, {"whole ", TFraming::Centre}};
    for (const Case& c : cases) {
        if (c.value)
            setenv("PORUMEKA_FRAMING", c.value, 1);
        else
            unsetenv("PORUMEKA_FRAMING");
        // Built after the variable is set, because the framing is already in place once the
        // constructor returns.
        TQuietForm form;
        EXPECT_EQ(form.Framing, c.framing) << (c.value ? c.value : "(unset)");
    }
    // Leaves the variable unset, so that forms in later tests start with the default framing.
    unsetenv("PORUMEKA_FRAMING");
}

// A form with nothing of its own, so that a test can hand TForm a description it has written
// itself. Handler exists to be published under a name.
class TEmptyForm : public TForm {
public:
    TEmptyForm(const TFormClass& formClass) : TForm(nullptr, formClass) {}
    void Handler(TObject*) {}
};

TEST(WindowDescription, AnUnknownHandlerNameIsAnError)
{
    const samples::ScratchFolder dir("app-form");
    const std::string path = dir.Path() + "/form.json";
    std::ofstream(path) << R"({"form": {"clientWidth": 10, "clientHeight": 10},
        "controls": [{"name": "Timer1", "kind": "TTimer", "interval": 20,
                      "events": {"OnTimer": "Timer1Tick"}}]})";
    // The handler is published as "Timer1Timer" while the file asks for "Timer1Tick". Constructing
    // the form must throw, and the message must name the handler that wasn't found.
    TFormClass formClass{path, {{"Timer1Timer", Publish<&TEmptyForm::Handler>()}}};
    try {
        TEmptyForm form(formClass);
        FAIL() << "an unknown handler was bound";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("Timer1Tick"), std::string::npos) << e.Message();
    }

    std::ofstream(path) << R"({"form": {"clientWidth": 10, "clientHeight": 10, "caption": "x"},
        "controls": [{"name": "Image1", "kind": "TImage", "bounds": [0, 0, 1, 1], "strech": true}]})";
    // formClass still points at the same path, so this form reads the description just written.
    // Its key "strech" is misspelt on purpose: an unknown key has to be an error and not be passed
    // over.
    EXPECT_THROW(TEmptyForm form(formClass), Exception);
}

TEST(InformationPage, TheAddressEndsWithTheProgramsName)
{
    struct Case { const char* file; const char* name; };
    // The name is the last part of the path without its last extension: "Porumeka.old.exe" gives
    // "Porumeka.old". A dot in a folder's name doesn't count, so "dot.dir/prog" gives "prog".
    const Case cases[] = {
        {"/usr/bin/porumeka", "porumeka"},
        {"/opt/Porumeka.old", "Porumeka"},
        {"/opt/Porumeka.old.exe", "Porumeka.old"},
        {"/home/u/dot.dir/prog", "prog"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InformationAddress("https://x.example/", c.file),
                  std::string("https://x.example/info.php?pf=w&sn=") + c.name);
}

} // namespace
} // namespace porumeka

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The final 0 keeps a platform already set in the environment, so the tests can also be run on
    // a real display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    char name[] = "app_form_tests";
    // Ends with a null pointer, as argv must. It, the name and the count are declared before the
    // application and so outlive it, which Qt requires of them.
    char* qtArgv[] = {name, nullptr};
    porumeka::TApplication application(qtArgc, qtArgv);
    application.Initialize();
    // The error box tests expect this title as their caption.
    application.SetTitle("ポルメカ");
    return RUN_ALL_TESTS();
}
