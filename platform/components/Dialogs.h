// The program's dialogs, each a modal box with a nested message loop. Every
// box stays within half the screen's width, its text broken where it must
// be; with no shown main window to stand over, it is centred on the screen.
// Each edge implements them (platform/qt/, platform/win32/).
#pragma once

#include <string>

namespace porumeka {

enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// The message dialog: the application title as caption, no icon, one "OK"
// (default and Escape).
void ShowMessage(const std::string& text);

// The confirmation dialog: caption "確認", a question-mark icon, "はい(&Y)"
// (Yes, the default) and "いいえ(&N)" (No, also Escape); the close box
// answers mrCancel. Returns mrYes, mrNo or mrCancel.
int ConfirmationDlg(const std::string& text);

// The standard error box: caption, error icon, one "OK".
void ShowErrorBox(const std::string& caption, const std::string& text);

// The plain message box: caption, no icon, one "OK".
void ShowPlainMessageBox(const std::string& caption, const std::string& text);

} // namespace porumeka
