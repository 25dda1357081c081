// The frame window: the dropped picture's centre inside a wooden frame.
#pragma once

#include "animation/Framing.h"
#include "platform/components/Application.h"
#include "platform/components/Dialogs.h"
#include "platform/components/Form.h"
#include "platform/components/Shell.h"
#include "platform/components/Timer.h"

#include <cstdint>
#include <string>

namespace porumeka {

class TMainForm1 : public TForm {
public:
    TPanel* Panel1;   // hidden holder of the work picture
    TImage* Image1;   // the work picture: loaded, toned, later the snapshot
    TTimer* Timer1;   // the entrance animation's clock
    TImage* Image2;   // the picture area inside the frame
    TButton* Button1; // hidden; its click handler saves the framed picture
    TImage* Image4;   // the frame pieces: four corners, then four edges
    TImage* Image5;
    TImage* Image6;
    TImage* Image7;
    TImage* Image8;
    TImage* Image9;
    TImage* Image10;
    TImage* Image11;

    std::string SourcePath;      // every argument, each followed by one blank
    std::string SourceExtension; // of the source path, trailing blank included
    std::int32_t EntrySide = 0;  // the edge the window comes from
    TFraming Framing = TFraming::Centre; // from the environment (kFramingVariable)

    explicit TMainForm1(TComponent* owner);
    ~TMainForm1() override;

    void FormCreate(TObject* Sender);
    void Button1Click(TObject* Sender);
    void Timer1Timer(TObject* Sender);

    void LoadSourcePicture();
    void ApplyWarmTone(TBitmap& bitmap);
    // The first tick's preparation: the client area for the picture, the
    // picture drawn into the frame, the window at its start.
    void PrepareFirstTick();
    // The window's layout before the first tick, for its screen.
    TFrameLayout LaidOut() const;

    // The class's window description and the handlers it may bind.
    static const TFormClass& FormClass();

private:
    void NoArgumentPrompts();
};

extern TMainForm1* MainForm1;

// The information page for a program file: the base address, then
// "info.php?pf=w&sn=", then the file's name without folder and extension.
std::string InformationAddress(const std::string& baseAddress, const std::string& programFilePath);

} // namespace porumeka
