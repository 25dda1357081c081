// map-timer [--box BOX] NAME PROGRAM [ARG]...
//
// Starts PROGRAM and times, from just before its start, what a person sees
// of the top-level window named NAME: when the X server maps it (the
// program's window is override-redirect while it slides, and parked off
// the screen at first), and when its first pixels are on the screen, that
// is when the screen shows something else than the desktop over most of
// the part of it that lies on the screen. With --box, the same for the box
// named BOX (the saved-message, at the end of the slide): its map and its
// own pixels on the screen, over what was there before it. Prints
//   mapped MS
//   seen MS
//   box-mapped MS
//   box-seen MS
// then ends the program (by its id) and waits for it. Exit status 1 when
// the program ends first or something is not seen within a minute.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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
    return name;
}

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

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

struct Area {
    int x = 0, y = 0, w = 0, h = 0;
};

// The whole screen, 32 bits a pixel, row by row.
std::vector<std::uint32_t> GrabScreen(Display* display)
{
    const int sw = DisplayWidth(display, DefaultScreen(display));
    const int sh = DisplayHeight(display, DefaultScreen(display));
    std::vector<std::uint32_t> pixels;
    XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, unsigned(sw), unsigned(sh), AllPlanes, ZPixmap);
    if (!image)
        return pixels;
    if (image->bits_per_pixel == 32) {
        pixels.resize(std::size_t(sw) * std::size_t(sh));
        for (int row = 0; row < sh; ++row)
            std::memcpy(&pixels[std::size_t(row) * std::size_t(sw)], image->data + std::ptrdiff_t(row) * image->bytes_per_line,
                        std::size_t(sw) * 4);
        for (std::uint32_t& pixel : pixels)
            pixel &= 0xFFFFFF;
    }
    XDestroyImage(image);
    return pixels;
}

// Where a window's client area is on the screen, when it is viewable.
bool Viewable(Display* display, Window window, Area& area)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, window, &a) || a.map_state != IsViewable)
        return false;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &area.x, &area.y, &child);
    area.w = a.width;
    area.h = a.height;
    return true;
}

// Whether most of the screen `now` differs from `before` inside `area`
// (cut to the screen); false when nothing of it lies on the screen.
bool MostlyOther(const std::vector<std::uint32_t>& now, const std::vector<std::uint32_t>& before, int sw, int sh,
                 const Area& area)
{
    const int x0 = std::max(area.x, 0), y0 = std::max(area.y, 0);
    const int x1 = std::min(area.x + area.w, sw), y1 = std::min(area.y + area.h, sh);
    if (x0 >= x1 || y0 >= y1 || now.size() != before.size())
        return false;
    std::size_t other = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(sw) + std::size_t(x);
            other += now[i] != before[i];
        }
    return other * 2 > std::size_t(x1 - x0) * std::size_t(y1 - y0);
}

} // namespace

int main(int argc, char** argv)
{
    int first = 1;
    std::string boxName;
    if (argc > 2 && std::strcmp(argv[1], "--box") == 0) {
        boxName = argv[2];
        first = 3;
    }
    if (argc < first + 2) {
        std::fprintf(stderr, "usage: map-timer [--box BOX] NAME PROGRAM [ARG]...\n");
        return 2;
    }
    const std::string wanted = argv[first];
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "map-timer: no X display\n");
        return 1;
    }
    XSetErrorHandler(IgnoreErrors);
    const Window root = DefaultRootWindow(display);
    const int sw = DisplayWidth(display, DefaultScreen(display));
    const int sh = DisplayHeight(display, DefaultScreen(display));
    XSelectInput(display, root, SubstructureNotifyMask);
    const std::vector<std::uint32_t> desktop = GrabScreen(display);
    if (desktop.empty()) {
        std::fprintf(stderr, "map-timer: cannot read the screen\n");
        return 1;
    }
    XSync(display, False);

    const double start = Now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[first + 1], argv + first + 1);
        _exit(127);
    }
    if (child < 0) {
        std::perror("fork");
        return 1;
    }

    // Every top-level window is looked at as it is made and named: the
    // program's window bypasses the window manager while it slides, and
    // its map reaches the root's watchers as any other.
    std::vector<Window> candidates;
    Window window = 0, box = 0;
    double mapped = -1, seen = -1, boxMapped = -1, boxSeen = -1;
    // The screen is grabbed over and over; the box's area is compared with
    // the grab before the one after which it was first found mapped.
    std::vector<std::uint32_t> screen = desktop, earlier = desktop, beforeBox;
    const int fd = ConnectionNumber(display);
    while (Now() - start < 60) {
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == CreateNotify && e.xcreatewindow.parent == root) {
                XSelectInput(display, e.xcreatewindow.window, PropertyChangeMask | StructureNotifyMask);
                candidates.push_back(e.xcreatewindow.window);
            }
        }
        earlier = std::move(screen);
        screen = GrabScreen(display);
        const double grabbed = Now();
        Area area;
        for (Window candidate : candidates) {
            if (window && (box || boxName.empty() || seen < 0))
                break;
            const std::string name = NameOf(display, candidate);
            if (!window && name == wanted)
                window = candidate;
            // The box comes after the window, which may bear its name until
            // it has its own, as may a window of Qt's that is never shown.
            else if (!box && seen >= 0 && candidate != window && name == boxName && Viewable(display, candidate, area))
                box = candidate;
        }
        if (window && Viewable(display, window, area)) {
            if (mapped < 0)
                mapped = grabbed;
            if (seen < 0 && MostlyOther(screen, desktop, sw, sh, area))
                seen = grabbed;
        }
        if (box && Viewable(display, box, area)) {
            if (boxMapped < 0) {
                boxMapped = grabbed;
                beforeBox = earlier;
            }
            if (boxSeen < 0 && MostlyOther(screen, beforeBox, sw, sh, area))
                boxSeen = grabbed;
        }
        if (seen >= 0 && (boxName.empty() || boxSeen >= 0)) {
            std::printf("mapped %.1f\nseen %.1f\n", (mapped - start) * 1e3, (seen - start) * 1e3);
            if (!boxName.empty())
                std::printf("box-mapped %.1f\nbox-seen %.1f\n", (boxMapped - start) * 1e3, (boxSeen - start) * 1e3);
            EndChild(child);
            XCloseDisplay(display);
            return 0;
        }
        if (waitpid(child, nullptr, WNOHANG) == child) {
            std::fprintf(stderr, "map-timer: %s ended before its windows were seen\n", argv[first + 1]);
            return 1;
        }
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 1);
    }
    std::fprintf(stderr, "map-timer: %s was not seen within a minute\n", box ? boxName.c_str() : wanted.c_str());
    EndChild(child);
    return 1;
}
