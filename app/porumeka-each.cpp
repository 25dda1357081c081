// porumeka-each.exe [--whole] [--] [PICTURE]...
//
// Frames each picture in turn: runs the porumeka.exe beside this program
// once for each picture, with that picture alone, and starts the next run
// when the last has ended. porumeka.exe itself reads all its arguments
// together as one file name; the desktop shortcuts, Send to and the
// right-click verbs start this instead, with the pictures they were given.
// With no picture porumeka.exe runs once without arguments, as from the
// Start menu.
//
// --whole frames the whole of each picture, scaled down to fit, in a
// window of its shape: porumeka.exe is told so by its environment
// (PORUMEKA_FRAMING=whole), since its arguments are the picture's name
// alone. -- ends the options, for a picture whose name begins with two
// dashes.
//
// Runs of porumeka-each take turns too: Explorer starts one for each file
// of a selection given to the verb, and each waits until the ones before it
// have framed their pictures. The exit status is the last failed run's, or 0.
//
// The command line is split by porumeka.exe's own rule (blanks outside
// double quotes separate items; quotes are removed; empty items dropped),
// and each picture reaches porumeka.exe quoted whole, so a path with blanks
// or any character Windows allows in a name arrives as it was given.
#include "platform/win32/CommandLine.h"
#include "platform/win32/Wide.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

using porumeka::Wide;

constexpr wchar_t kTitle[] = L"ポルメカ";
// One name for every run of the user's session.
constexpr wchar_t kTurnName[] = L"Local\\Porumeka.Each";

// An option before the pictures sets a variable in the environment of
// every run of porumeka.exe. "--" ends the options.
struct TOption {
    const wchar_t* Name;
    const wchar_t* Variable;
    const wchar_t* Value;
};
// The variable and its value are those the program reads its framing by
// (kFramingVariable and kWholeFraming of animation/Framing.h).
const std::vector<TOption> kOptions = {
    {L"--whole", L"PORUMEKA_FRAMING", L"whole"},
};

void ShowError(const std::wstring& text)
{
    MessageBoxW(nullptr, text.c_str(), kTitle, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// The folder of this program, with its final backslash.
std::wstring OwnFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0)
            return std::wstring();
        if (n < path.size() || path.size() >= 32768) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t end = path.find_last_of(L"\\/:");
    return end == std::wstring::npos ? std::wstring() : path.substr(0, end + 1);
}

// Waits for `handle` while answering the messages of this thread, so that
// the shell, which may wait for a program it starts to be ready for input,
// never waits on this one.
DWORD WaitAnswering(HANDLE handle)
{
    for (;;) {
        const DWORD r = MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_ALLINPUT);
        if (r != WAIT_OBJECT_0 + 1)
            return r;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

// Runs `program` with `arguments` (a command line's part after the name)
// and waits for it to end: its exit status, or -1 when it could not start.
int RunAndWait(const std::wstring& program, const std::wstring& arguments)
{
    std::wstring commandLine = L"\"" + program + L"\"" + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &process))
        return -1;
    // The picture's window and boxes come to the front as this program's
    // would, started by the user's drop or click.
    AllowSetForegroundWindow(process.dwProcessId);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    WaitAnswering(process.hProcess);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    return int(status);
}

int Run()
{
    // A message queue from the start: the shell sees a program ready for input.
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);

    const std::vector<std::string> items = porumeka::SplitCommandLine(GetCommandLineW());
    std::vector<std::wstring> pictures;
    bool options = true;
    for (std::size_t i = 1; i < items.size(); ++i) {
        const std::wstring item = Wide(items[i]);
        if (options && item == L"--") {
            options = false;
            continue;
        }
        if (options && item.rfind(L"--", 0) == 0) {
            bool known = false;
            for (const TOption& option : kOptions)
                if (item == option.Name) {
                    SetEnvironmentVariableW(option.Variable, option.Value);
                    known = true;
                }
            if (!known) {
                ShowError(L"porumeka-each: オプション " + item + L" はありません。\n"
                          L"unknown option " + item);
                return 2;
            }
            continue;
        }
        options = false;
        pictures.push_back(item);
    }

    const std::wstring program = OwnFolder() + L"porumeka.exe";
    if (GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES) {
        ShowError(L"porumeka.exe がありません: " + program);
        return 1;
    }

    // This run's turn: after the runs started before it have ended. A run
    // that ended without giving the turn back (WAIT_ABANDONED) gave it all
    // the same.
    const HANDLE turn = CreateMutexW(nullptr, FALSE, kTurnName);
    if (turn)
        WaitAnswering(turn);

    int status = 0;
    if (pictures.empty())
        pictures.emplace_back(); // one run without arguments
    for (const std::wstring& picture : pictures) {
        const int result = RunAndWait(program, picture.empty() ? std::wstring() : L" \"" + picture + L"\"");
        if (result == -1) {
            ShowError(L"porumeka.exe を起動できません: " + program);
            status = 1;
            break;
        }
        if (result != 0)
            status = result;
    }

    if (turn) {
        ReleaseMutex(turn);
        CloseHandle(turn);
    }
    return status;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    return Run();
}
