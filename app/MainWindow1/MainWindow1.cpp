#include "app/MainWindow1/MainWindow1.h"

#include "platform/system/Clock.h"
#include "platform/system/FileIO.h"
#include "platform/formats/Jpeg.h"
#include "platform/system/Paths.h"
#include "picture/Loading.h"
#include "picture/Saving.h"
#include "animation/PictureArea.h"
#include "animation/Slide.h"
#include "picture/WarmTone.h"

#include <cstdlib>

#ifndef PORUMEKA_TONED_EDITION
#error "PORUMEKA_TONED_EDITION must be defined by the build"
#endif
#ifndef PORUMEKA_INFO_BASE_URL
#error "PORUMEKA_INFO_BASE_URL must be defined by the build"
#endif

namespace porumeka {

TMainForm1* MainForm1 = nullptr;

const TFormClass& TMainForm1::FormClass()
{
    static const TFormClass formClass{
        ":/porumeka/MainForm1.json",
        {
            {"FormCreate", Publish<&TMainForm1::FormCreate>()},
            {"Button1Click", Publish<&TMainForm1::Button1Click>()},
            {"Timer1Timer", Publish<&TMainForm1::Timer1Timer>()},
        }};
    return formClass;
}

TMainForm1::TMainForm1(TComponent* owner)
    : TForm(owner, FormClass()),
      Panel1(Component<TPanel>("Panel1")),
      Image1(Component<TImage>("Image1")),
      Timer1(Component<TTimer>("Timer1")),
      Image2(Component<TImage>("Image2")),
      Button1(Component<TButton>("Button1")),
      Image4(Component<TImage>("Image4")),
      Image5(Component<TImage>("Image5")),
      Image6(Component<TImage>("Image6")),
      Image7(Component<TImage>("Image7")),
      Image8(Component<TImage>("Image8")),
      Image9(Component<TImage>("Image9")),
      Image10(Component<TImage>("Image10")),
      Image11(Component<TImage>("Image11"))
{
    SourcePath.clear();
    SourceExtension.clear();
    Framing = FramingOf(std::getenv(kFramingVariable));

    EntrySide = EntrySideForMinute(LocalMinute());
    const TPosition parked = ParkedPosition(TEntrySide(EntrySide), ScreenWidth(), ScreenHeight());
    SetTop(parked.Top);
    SetLeft(parked.Left);
}

TMainForm1::~TMainForm1() = default;

void TMainForm1::FormCreate(TObject*)
{
    const std::vector<std::string>& params = Application->Params();
    if (params.empty()) {
        NoArgumentPrompts();
        return;
    }
    for (const std::string& argument : params) {
        SourcePath += argument;
        SourcePath += ' ';
    }
    if (!FileExists(SourcePath))
        return;
    LoadSourcePicture();
}

void TMainForm1::NoArgumentPrompts()
{
    MessageBeep();
    ShowMessage("アイコン（実行ファイル）上に画像ファイルをドロップしてください。");
    if (ConfirmationDlg("インフォメーションを参照しますか？") != mrYes)
        return;
    const std::string address = InformationAddress(PORUMEKA_INFO_BASE_URL, ProgramFilePath());
    // The frame window is the browser's owner on desktops that use one.
    OpenAddress(address, *this);
}

std::string InformationAddress(const std::string& baseAddress, const std::string& programFilePath)
{
    return baseAddress + "info.php?pf=w&sn=" + TitleOf(programFilePath);
}

void TMainForm1::LoadSourcePicture()
{
    // The toned edition's filter is ApplyWarmTone; loading runs its row form
    // on each band of rows as the picture decodes, with the same result.
    const TRowTone tone = PORUMEKA_TONED_EDITION ? porumeka::ApplyWarmToneRow : nullptr;
    // The form loads its picture as the program starts, so the screen's
    // depth now is its depth at the start.
    // Only what the first tick will draw of the picture is made: the rest of
    // it is never shown or saved. Framing the whole picture, that is all of
    // it, made at the picture area's size.
    const TScreenKind screen = ScreenKindOf(ScreenDepth());
    // The window as laid out for its screen, before the first tick.
    const TFrameLayout layout = LaidOut();
    if (Framing == TFraming::Whole)
        porumeka::LoadScaledSourcePicture(SourcePath, SourceExtension, *Image1, tone, screen,
                                          [layout](int pw, int ph) { return WholePictureAreaIn(layout, pw, ph); });
    else
        porumeka::LoadSourcePicture(SourcePath, SourceExtension, *Image1, tone, screen,
                                    [layout](int pw, int ph) { return VisibleRegionIn(layout, pw, ph); });
}

void TMainForm1::ApplyWarmTone(TBitmap& bitmap)
{
    porumeka::ApplyWarmTone(bitmap);
}

void TMainForm1::Button1Click(TObject*)
{
    // Both picture objects belong to this handler and go on every path.
    TJPEGImage jpeg;
    {
        TBitmap bitmap;
        Image1->ClearPicture();
        Image1->SetAutoSize(false);
        Image1->SetWidth(ClientWidth());
        Image1->SetHeight(ClientHeight());
        const TRect client = Rect(0, 0, ClientWidth(), ClientHeight());
        // The window has come to rest: from here on it is an ordinary
        // framed window, under the saved-message too.
        Settle();
        Image1->Canvas().CopyRect(client, Canvas(), client);
        bitmap = Image1->Picture();
        jpeg.Assign(bitmap);
    }
    jpeg.SetCompressionQuality(80);
    SaveBesideSource(jpeg, SourcePath);
    jpeg = TJPEGImage();
    MessageBeep();
    Application->MessageBox(SavedMessage(Image2->Width(), Image2->Height()));
}

TFrameLayout TMainForm1::LaidOut() const
{
    // Before the first tick the client area is the description's square,
    // as laid out for the screen.
    return TFrameLayout{ClientWidth(), ClientWidth() - Image2->Width(), ClientHeight() - Image2->Height()};
}

void TMainForm1::PrepareFirstTick()
{
    const int pw = Image1->Width();
    const int ph = Image1->Height();
    const TSquaring square = SquaringFor(pw, ph);
    if (Framing == TFraming::Whole) {
        // The window takes the picture's shape: the picture area is the
        // scaled picture's size, the frame around it.
        const TPictureSize client = WholeClientSizeOf(*Image1, LaidOut());
        if (client.Width > 0) {
            SetClientWidth(client.Width);
            SetClientHeight(client.Height);
        }
    } else if (square.Change) {
        if (square.WidthFirst) {
            SetClientWidth(square.Side);
            SetClientHeight(square.Side);
        } else {
            SetClientHeight(square.Side);
            SetClientWidth(square.Side);
        }
    }

    // The picture at its own size, centred; what falls outside the area is
    // cut off. An area with no room left draws nothing.
    const int aw = Image2->Width();
    const int ah = Image2->Height();
    DrawWorkPicture(Image2->Canvas(), aw, ah, *Image1);

    const TPosition start = StartPosition(TEntrySide(EntrySide), ScreenWidth(), ScreenHeight(), Width(), Height());
    SetTop(start.Top);
    SetLeft(start.Left);
    Timer1->SetTag(1);
}

void TMainForm1::Timer1Timer(TObject* Sender)
{
    if (Application->Params().empty()) {
        MainForm1->Close();
        return;
    }
    if (Timer1->Tag() == 0)
        PrepareFirstTick();

    TPosition position{Left(), Top()};
    if (!StepTowardCentre(TEntrySide(EntrySide), ScreenWidth(), ScreenHeight(), Width(), Height(), position)) {
        if (EntrySide == esLeft || EntrySide == esRight)
            SetLeft(position.Left);
        else
            SetTop(position.Top);
        return;
    }
    Timer1->SetEnabled(false);
    Button1Click(Sender);
    MainForm1->Close();
}

} // namespace porumeka
