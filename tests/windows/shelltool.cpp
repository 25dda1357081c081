// The Windows window tests' stand-in for Explorer, run under Wine:
//
//   shelltool link FILE.lnk          prints the shortcut's target, arguments,
//                                    working folder and icon, a line each
//   shelltool drop FILE.lnk PICTURE...
//                                    starts the shortcut's target with the
//                                    pictures, as a drop onto the shortcut or
//                                    Send to does: one process, each picture
//                                    quoted, after the shortcut's arguments
//   shelltool verb VERB PICTURE...
//                                    starts the right-click verb VERB of each
//                                    picture's type on it, as Explorer
//                                    does for a selection: one process per
//                                    picture, all started at once, the
//                                    command from the classes' key
//                                    SystemFileAssociations\EXT\shell\VERB
//   shelltool verbs EXT VERB         prints the verb's menu text and command
//
// Prints the started processes' ids; waits for none of them.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void Print(const std::wstring& text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(std::size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), utf8.data(), n, nullptr, nullptr);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fputc('\n', stdout);
}

int Fail(const std::wstring& text)
{
    Print(L"shelltool: " + text);
    return 1;
}

struct TLink {
    std::wstring Target, Arguments, Folder, Icon;
};

bool ReadLink(const std::wstring& path, TLink& link)
{
    IShellLinkW* shellLink = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&shellLink))))
        return false;
    IPersistFile* file = nullptr;
    bool ok = SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
              SUCCEEDED(file->Load(path.c_str(), STGM_READ));
    if (ok) {
        wchar_t text[4096];
        int index = 0;
        link.Target = SUCCEEDED(shellLink->GetPath(text, 4096, nullptr, SLGP_RAWPATH)) ? text : L"";
        link.Arguments = SUCCEEDED(shellLink->GetArguments(text, 4096)) ? text : L"";
        link.Folder = SUCCEEDED(shellLink->GetWorkingDirectory(text, 4096)) ? text : L"";
        link.Icon = SUCCEEDED(shellLink->GetIconLocation(text, 4096, &index)) ? text : L"";
    }
    if (file)
        file->Release();
    shellLink->Release();
    return ok;
}

bool Start(std::wstring commandLine)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    Print(std::to_wstring(process.dwProcessId));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// The verb's command line, from the classes the user sees (the user's own
// under HKEY_CURRENT_USER\Software\Classes and the machine's together).
bool VerbValue(const std::wstring& ext, const std::wstring& verb, const wchar_t* sub, std::wstring& command)
{
    const std::wstring key = L"SystemFileAssociations\\" + ext + L"\\shell\\" + verb + sub;
    const std::wstring paths[] = {key, L"Software\\Classes\\" + key};
    const HKEY roots[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER};
    for (int i = 0; i < 2; ++i) {
        wchar_t value[4096];
        DWORD size = sizeof value;
        if (RegGetValueW(roots[i], paths[i].c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value,
                         &size) == ERROR_SUCCESS) {
            command = value;
            return true;
        }
    }
    return false;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return Fail(L"usage: shelltool link FILE.lnk | drop FILE.lnk PICTURE... | verb VERB PICTURE... | verbs EXT VERB");
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::wstring command = argv[1];
    if (command == L"link" || command == L"drop") {
        TLink link;
        if (!ReadLink(argv[2], link))
            return Fail(std::wstring(L"cannot read the shortcut ") + argv[2]);
        if (command == L"link") {
            Print(link.Target);
            Print(link.Arguments);
            Print(link.Folder);
            Print(link.Icon);
            return 0;
        }
        std::wstring line = L"\"" + link.Target + L"\"";
        if (!link.Arguments.empty())
            line += L" " + link.Arguments;
        for (int i = 3; i < argc; ++i)
            line += std::wstring(L" \"") + argv[i] + L"\"";
        return Start(line) ? 0 : Fail(L"cannot start " + line);
    }
    if (command == L"verbs" && argc == 4) {
        std::wstring text, verbCommand;
        if (!VerbValue(argv[2], argv[3], L"", text) || !VerbValue(argv[2], argv[3], L"\\command", verbCommand))
            return Fail(std::wstring(L"no verb ") + argv[3] + L" for " + argv[2]);
        Print(text);
        Print(verbCommand);
        return 0;
    }
    if (command == L"verb") {
        for (int i = 3; i < argc; ++i) {
            const std::wstring picture = argv[i];
            const std::size_t dot = picture.find_last_of(L'.');
            const std::wstring ext = dot == std::wstring::npos ? std::wstring() : picture.substr(dot);
            std::wstring verbCommand;
            if (!VerbValue(ext, argv[2], L"\\command", verbCommand))
                return Fail(std::wstring(L"no verb ") + argv[2] + L" for " + ext);
            std::wstring line = verbCommand;
            const std::size_t at = line.find(L"%1");
            if (at == std::wstring::npos)
                return Fail(L"the verb's command names no %1: " + verbCommand);
            line.replace(at, 2, argv[i]);
            if (!Start(line))
                return Fail(L"cannot start " + line);
        }
        return 0;
    }
    return Fail(L"unknown command " + command);
}
