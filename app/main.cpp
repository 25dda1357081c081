// Porumeka: frames a dropped picture, slides it onto the screen and saves
// the framed picture beside the source.
#include "app/MainWindow1/MainWindow1.h"
#include "platform/components/Application.h"

int main(int argc, char** argv)
{
    using namespace porumeka;
    PreferX11();
    // Without a display the program never starts: nothing was shown, so
    // the status tells.
    if (!DisplayReachable())
        return 1;
    try {
        TApplication application(argc, argv);
        try {
            Application->Initialize();
            Application->SetTitle("ポルメカ");
            Application->SetIcon(":/porumeka/icons/porumeka-32.bmp");
            Application->CreateForm(MainForm1);
            Application->Run();
        } catch (...) {
            Application->ShowException(std::current_exception());
        }
    } catch (...) {
        // No application to show it with.
    }
    return 0;
}
