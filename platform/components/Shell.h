// The desktop and the system: beep, browser, screen, the program's own file.
// Each edge implements them (platform/qt/, platform/win32/).
#pragma once

#include <string>

namespace porumeka {

class TForm;

// The desktop's default sound; does not wait for it.
void MessageBeep();

// Hands `address` unchanged, byte for byte, to the desktop's opener, which
// shows it in the user's web browser. Never goes through a shell; the
// result is not looked at. `owner` is the window it is opened from: on
// Windows the owner of anything the shell shows meanwhile.
void OpenAddress(const std::string& address, const TForm& owner);

// The primary screen's full size (not the work area) and its depth.
int ScreenWidth();
int ScreenHeight();
int ScreenDepth();

// The running program file's full path.
std::string ProgramFilePath();

} // namespace porumeka
