// The desktop and the system: beep, browser, screen, the program's own file,
// files, the clock. Paths are UTF-8 with '/' as the one folder separator.
#pragma once

#include "platform/Paths.h"

#include <string>

namespace porumeka {

// The desktop's default sound; does not wait for it.
void MessageBeep();

// Hands `address` unchanged to the desktop's opener, which shows it in the
// user's web browser. Never goes through a shell; the result is not looked at.
void OpenAddress(const std::string& address);

// The primary screen's full size (not the work area) and its depth.
int ScreenWidth();
int ScreenHeight();
int ScreenDepth();

// The running program file's full path.
std::string ProgramFilePath();

// Whether a file (not a folder) exists at `path`. Trailing blanks and full
// stops are removed first, as on file systems that ignore them.
bool FileExists(const std::string& path);

// The current minute of the local time, 0 to 59.
int LocalMinute();

} // namespace porumeka
