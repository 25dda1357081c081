// map-timer NAME PROGRAM [ARG]...
//
// Starts PROGRAM and prints the milliseconds from just before its start to
// the moment the X server maps a top-level window named NAME, then ends the
// program (by its id) and waits for it. Exit status 1 when the program ends
// first or nothing is mapped within a minute.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string NameOf(Display* display, Window window)
{
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        name.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    if (name.empty()) {
        char* plain = nullptr;
        if (XFetchName(display, window, &plain) && plain) {
            name = plain;
            XFree(plain);
        }
    }
    return name;
}

// Ends the child by its id: TERM, then KILL after two seconds.
void EndChild(pid_t child)
{
    kill(child, SIGTERM);
    for (int i = 0; i < 20; ++i) {
        if (waitpid(child, nullptr, WNOHANG) == child)
            return;
        usleep(100000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: map-timer NAME PROGRAM [ARG]...\n");
        return 2;
    }
    const std::string wanted = argv[1];
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "map-timer: no X display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    // Without a window manager top-level windows are the root's children,
    // and their mapping reaches whoever watches the root's substructure.
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const double start = Now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    if (child < 0) {
        std::perror("fork");
        return 1;
    }

    const int fd = ConnectionNumber(display);
    while (Now() - start < 60) {
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type != MapNotify || e.xmap.override_redirect)
                continue;
            const double mapped = Now();
            if (NameOf(display, e.xmap.window) == wanted) {
                std::printf("%.1f\n", (mapped - start) * 1e3);
                EndChild(child);
                XCloseDisplay(display);
                return 0;
            }
        }
        if (waitpid(child, nullptr, WNOHANG) == child) {
            std::fprintf(stderr, "map-timer: %s ended before a window named %s was mapped\n", argv[2],
                         wanted.c_str());
            return 1;
        }
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 10);
    }
    std::fprintf(stderr, "map-timer: no window named %s within a minute\n", wanted.c_str());
    EndChild(child);
    return 1;
}
