// The desktop and the system: beep, browser, screen, the program's own file.
#pragma once

#include <string>

namespace porumeka {

// The system's default sound (MessageBeep(MB_OK)); does not wait for it.
void MessageBeep();

// Hands `address` unchanged to the shell's "open", which shows it in the
// user's web browser. The result is not looked at.
void OpenAddress(const std::string& address);

// The primary screen's full size (not the work area) and its depth.
int ScreenWidth();
int ScreenHeight();
int ScreenDepth();

// The running program file's full path.
std::string ProgramFilePath();

} // namespace porumeka
