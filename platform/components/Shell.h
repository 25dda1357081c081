// The desktop and the system: beep, browser, screen, the program's own file.
// Each edge implements them (platform/qt/, platform/win32/).
#pragma once

#include <cstdint>
#include <string>

namespace porumeka {

// The desktop's default sound; does not wait for it.
void MessageBeep();

// Hands `address` unchanged, byte for byte, to the desktop's opener, which
// shows it in the user's web browser. Never goes through a shell; the
// result is not looked at. `owner` is the native window the opener's own
// windows belong to, where the desktop has such owners.
void OpenAddress(const std::string& address, std::uintptr_t owner);

// The primary screen's full size (not the work area) and its depth.
int ScreenWidth();
int ScreenHeight();
int ScreenDepth();

// The running program file's full path.
std::string ProgramFilePath();

} // namespace porumeka
