// x11probe: the few X11 looks and pokes the window tests need that the
// stock tools (xdotool, xwininfo) don't give.
//
//   x11probe bells                 prints "ready", then "bell" for every
//                                  bell rung on the display, until killed
//   x11probe grab WINDOW OUT.ppm   the window's client area as it is on the
//                                  screen (what covers it included), as P6
//   x11probe close WINDOW          what a close box does: WM_DELETE_WINDOW
//   x11probe wm-ready SECONDS      waits until the window manager frames a
//                                  window of ours, i.e. handles new windows
//   x11probe diff A.ppm B.ppm [X Y W H]...
//                                  compares two pictures of one size outside
//                                  the given rectangles; prints the mean and
//                                  largest channel difference
//   x11probe crop IN.ppm X Y W H OUT.ppm
//                                  the part of a picture at (X, Y), W x H
//   x11probe pixels FILE.ppm       reads "x y" lines on stdin, prints
//                                  "x y r g b" for each
//   x11probe pattern W H           writes a W x H picture of gradients and
//                                  grain to stdout as P6, a row at a time,
//                                  for pictures too large to hold
//   x11probe watch NAME            prints "ready", then follows the first
//                                  top-level window whose _NET_WM_NAME is
//                                  NAME, one line each time what a person
//                                  sees of it changes, until killed:
//                                  "MS shown|hidden X Y W H L R T B": the
//                                  time (CLOCK_MONOTONIC, in milliseconds,
//                                  as for sample), whether it is
//                                  mapped, its client area on the screen and
//                                  how far its frame (if any) reaches beyond
//                                  it on the left, right, top and bottom
//   x11probe stacking A B          prints "above" when window A's frame is
//                                  stacked over window B's, "below" if not
//   x11probe focus                 prints the top-level window (the client,
//                                  not its frame) that has the input focus
//   x11probe sample X Y            prints "ready", then reads the screen's
//                                  pixel at (X, Y) every millisecond and
//                                  prints "MS R G B" each time it changes,
//                                  until killed: what a person sees there
//   x11probe frame-extents W [H]   the frame the window manager draws around
//                                  a window of the program's kind, W x H
//                                  (or W square): "LEFT RIGHT TOP BOTTOM"
//   x11probe look MAIN BOX [DIR]   prints "ready", then grabs the whole
//                                  screen every 20 ms or so until it gets
//                                  SIGUSR1, and tells what was seen of the
//                                  window named MAIN and the box named BOX
//                                  (see Look below); offending screens go
//                                  to DIR as PPM files
//
// Every command exits non-zero with a message on stderr when it can't do
// its job.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Die(const std::string& message)
{
    std::fprintf(stderr, "x11probe: %s\n", message.c_str());
    std::exit(1);
}

Display* Open()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        Die("cannot open the display");
    return display;
}

Window ParseWindow(const char* text)
{
    char* end = nullptr;
    const unsigned long id = std::strtoul(text, &end, 0);
    if (!end || *end || id == 0)
        Die(std::string("not a window id: ") + text);
    return Window(id);
}

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    // Room for width x height pixels of three bytes.
    void Allocate() { rgb.resize(std::size_t(width) * std::size_t(height) * 3); }
    std::size_t Offset(int x, int y) const { return (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3; }
    const std::uint8_t* At(int x, int y) const { return &rgb[Offset(x, y)]; }
};

void SkipSpaceAndComments(std::FILE* f)
{
    for (;;) {
        int c = std::fgetc(f);
        if (c == '#') {
            while (c != '\n' && c != EOF)
                c = std::fgetc(f);
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            if (c != EOF)
                std::ungetc(c, f);
            return;
        }
    }
}

Picture ReadPpm(const std::string& fileName)
{
    std::FILE* f = std::fopen(fileName.c_str(), "rb");
    if (!f)
        Die("cannot open " + fileName);
    Picture p;
    int maxval = 0;
    char magic[3] = {};
    if (std::fread(magic, 1, 2, f) != 2 || std::strcmp(magic, "P6") != 0)
        Die(fileName + " is not a binary PPM (P6)");
    SkipSpaceAndComments(f);
    if (std::fscanf(f, "%d", &p.width) != 1)
        Die(fileName + ": no width");
    SkipSpaceAndComments(f);
    if (std::fscanf(f, "%d", &p.height) != 1)
        Die(fileName + ": no height");
    SkipSpaceAndComments(f);
    if (std::fscanf(f, "%d", &maxval) != 1 || maxval != 255)
        Die(fileName + ": only 8-bit PPM is read");
    std::fgetc(f);
    if (p.width <= 0 || p.height <= 0 || p.width > 20000 || p.height > 20000)
        Die(fileName + ": unlikely size");
    p.Allocate();
    if (std::fread(p.rgb.data(), 1, p.rgb.size(), f) != p.rgb.size())
        Die(fileName + ": truncated");
    std::fclose(f);
    return p;
}

void WritePpm(const Picture& p, const std::string& fileName)
{
    std::FILE* f = std::fopen(fileName.c_str(), "wb");
    if (!f)
        Die("cannot create " + fileName);
    std::fprintf(f, "P6\n%d %d\n255\n", p.width, p.height);
    const bool ok = std::fwrite(p.rgb.data(), 1, p.rgb.size(), f) == p.rgb.size();
    if (std::fclose(f) != 0 || !ok)
        Die("cannot write " + fileName);
}

int Bells()
{
    Display* display = Open();
    int opcode = 0, eventBase = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &eventBase, &errorBase, &major, &minor))
        Die("the display has no XKEYBOARD extension");
    if (!XkbSelectEvents(display, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask))
        Die("cannot select bell events");
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == eventBase) {
            const XkbAnyEvent& any = reinterpret_cast<const XkbEvent&>(event).any;
            if (any.xkb_type == XkbBellNotify) {
                std::printf("bell\n");
                std::fflush(stdout);
            }
        }
    }
}

// The screen's pixels under the window's client area. Read from the root
// window, so that the capture is what a person sees there.
int Grab(Window window, const std::string& fileName)
{
    Display* display = Open();
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        Die("no such window");
    if (attributes.map_state != IsViewable)
        Die("the window is not shown");
    const Window root = DefaultRootWindow(display);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    if (x < 0 || y < 0 || x + attributes.width > screenWidth || y + attributes.height > screenHeight)
        Die("the window is not wholly on the screen");
    XImage* image = XGetImage(display, root, x, y, unsigned(attributes.width), unsigned(attributes.height),
                              AllPlanes, ZPixmap);
    if (!image)
        Die("cannot read the screen");
    Picture p;
    p.width = attributes.width;
    p.height = attributes.height;
    p.Allocate();
    auto channel = [](unsigned long pixel, unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        const unsigned long value = (pixel >> shift) & mask;
        return std::uint8_t(mask ? value * 255 / mask : 0);
    };
    for (int row = 0; row < p.height; ++row)
        for (int col = 0; col < p.width; ++col) {
            const unsigned long pixel = XGetPixel(image, col, row);
            std::uint8_t* out = &p.rgb[p.Offset(col, row)];
            out[0] = channel(pixel, image->red_mask);
            out[1] = channel(pixel, image->green_mask);
            out[2] = channel(pixel, image->blue_mask);
        }
    XDestroyImage(image);
    XCloseDisplay(display);
    WritePpm(p, fileName);
    return 0;
}

int Close(Window window)
{
    Display* display = Open();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    if (!XSendEvent(display, window, False, NoEventMask, &event))
        Die("cannot send to the window");
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}

// A window manager that has announced itself may still be starting up, and
// one starting up can miss windows mapped meanwhile: a window is mapped
// again and again until the manager reparents one into its frame.
int WmReady(int seconds)
{
    Display* display = Open();
    const Window root = DefaultRootWindow(display);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        XSetWindowAttributes attributes{};
        attributes.event_mask = StructureNotifyMask;
        const Window probe = XCreateWindow(display, root, 0, 0, 16, 16, 0, CopyFromParent, InputOutput,
                                           CopyFromParent, CWEventMask, &attributes);
        XStoreName(display, probe, "x11probe wm-ready");
        XMapWindow(display, probe);
        XFlush(display);
        const auto tryUntil = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(500));
        bool framed = false;
        while (!framed && std::chrono::steady_clock::now() < tryUntil) {
            while (!framed && XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                framed = event.type == ReparentNotify && event.xreparent.window == probe &&
                         event.xreparent.parent != root;
            }
            if (!framed) {
                pollfd fd{ConnectionNumber(display), POLLIN, 0};
                poll(&fd, 1, 50);
            }
        }
        XDestroyWindow(display, probe);
        XSync(display, False);
        if (framed) {
            XCloseDisplay(display);
            return 0;
        }
    }
    Die("the window manager frames no window");
}

struct Rect {
    int x, y, w, h;
    bool Contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

int Diff(const std::string& a, const std::string& b, const std::vector<Rect>& excluded)
{
    const Picture pa = ReadPpm(a);
    const Picture pb = ReadPpm(b);
    if (pa.width != pb.width || pa.height != pb.height)
        Die("the sizes differ: " + std::to_string(pa.width) + "x" + std::to_string(pa.height) + " and " +
            std::to_string(pb.width) + "x" + std::to_string(pb.height));
    double sum = 0;
    long count = 0;
    int largest = 0;
    for (int y = 0; y < pa.height; ++y)
        for (int x = 0; x < pa.width; ++x) {
            bool skip = false;
            for (const Rect& r : excluded)
                skip = skip || r.Contains(x, y);
            if (skip)
                continue;
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(int(pa.At(x, y)[c]) - int(pb.At(x, y)[c]));
                sum += d;
                largest = std::max(largest, d);
            }
            ++count;
        }
    if (count == 0)
        Die("every pixel is excluded");
    std::printf("mean %.3f max %d pixels %ld\n", sum / (3.0 * double(count)), largest, count);
    return 0;
}

int Crop(const std::string& in, int x, int y, int w, int h, const std::string& out)
{
    const Picture p = ReadPpm(in);
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > p.width || y + h > p.height)
        Die("the part lies outside the " + std::to_string(p.width) + "x" + std::to_string(p.height) + " picture");
    Picture part;
    part.width = w;
    part.height = h;
    part.Allocate();
    for (int row = 0; row < h; ++row)
        std::memcpy(&part.rgb[part.Offset(0, row)], p.At(x, y + row), std::size_t(w) * 3);
    WritePpm(part, out);
    return 0;
}

int Pixels(const std::string& fileName)
{
    const Picture p = ReadPpm(fileName);
    int x = 0, y = 0;
    while (std::cin >> x >> y) {
        if (x < 0 || y < 0 || x >= p.width || y >= p.height)
            Die("point outside the picture: " + std::to_string(x) + " " + std::to_string(y));
        const std::uint8_t* px = p.At(x, y);
        std::printf("%d %d %d %d %d\n", x, y, px[0], px[1], px[2]);
    }
    return 0;
}

// Milliseconds on the steady clock, which all x11probe commands share.
long MonotonicMs()
{
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                    .count());
}

// The window's top-level ancestor: its frame under a window manager, the
// window itself without one.
Window TopLevel(Display* display, Window window)
{
    const Window root = DefaultRootWindow(display);
    for (;;) {
        Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            return window;
        window = parent;
    }
}

std::string Utf8Property(Display* display, Window window, const char* name)
{
    const Atom property = XInternAtom(display, name, False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        if (type == utf8 && format == 8)
            text.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return text;
}

// Errors about windows that went away while being looked at are expected.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// What is seen of one window, from the events themselves rather than from
// asking the server afterwards, so that no position in between is lost:
// the top-level window's position comes with its ConfigureNotify, the
// client's place inside it changes only when the manager reframes it.
struct Watched {
    Window client = 0;
    Window top = 0;
    bool clientMapped = false;
    bool topMapped = false;
    int topX = 0, topY = 0, topW = 0, topH = 0, topBorder = 0;
    int offsetX = 0, offsetY = 0; // the client's corner inside the top-level window
    int clientW = 0, clientH = 0;
    std::vector<Window> between; // windows between the frame and the client
    // Events the server sent before the last look at the window's state
    // tell older news than that look: they are skipped.
    unsigned long lookedAt = 0;
};

void Reframe(Display* display, Watched& w)
{
    w.lookedAt = NextRequest(display);
    w.top = TopLevel(display, w.client);
    XWindowAttributes a;
    if (w.top && XGetWindowAttributes(display, w.top, &a)) {
        w.topX = a.x;
        w.topY = a.y;
        w.topW = a.width;
        w.topH = a.height;
        w.topBorder = a.border_width;
        w.topMapped = a.map_state != IsUnmapped;
    }
    if (XGetWindowAttributes(display, w.client, &a)) {
        w.clientW = a.width;
        w.clientH = a.height;
        w.clientMapped = a.map_state != IsUnmapped;
    }
    Window child = 0;
    w.offsetX = w.offsetY = 0;
    if (w.top && w.top != w.client)
        XTranslateCoordinates(display, w.client, w.top, 0, 0, &w.offsetX, &w.offsetY, &child);
    // The frame, and every window between it and the client: a manager may
    // move the client inside its frame by moving one of those.
    w.between.clear();
    for (Window up = w.client; up && up != w.top;) {
        Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, up, &rootReturn, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        if (parent && parent != w.top && parent != rootReturn)
            w.between.push_back(parent);
        up = parent;
    }
    for (Window between : w.between)
        XSelectInput(display, between, StructureNotifyMask);
    if (w.top && w.top != w.client)
        XSelectInput(display, w.top, StructureNotifyMask);
}

int Watch(const std::string& name)
{
    Display* display = Open();
    XSetErrorHandler(IgnoreErrors);
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);

    Watched w;
    auto consider = [&](Window window) {
        if (w.client || Utf8Property(display, window, "_NET_WM_NAME") != name)
            return;
        w.client = window;
        XSelectInput(display, window, StructureNotifyMask | PropertyChangeMask);
        Reframe(display, w);
    };
    std::string last;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (!w.client) {
            if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
                XSelectInput(display, event.xcreatewindow.window, PropertyChangeMask | StructureNotifyMask);
                consider(event.xcreatewindow.window);
            } else if (event.type == PropertyNotify) {
                consider(event.xproperty.window);
            }
            if (!w.client)
                continue;
        }
        const bool stale = event.xany.serial < w.lookedAt;
        switch (stale ? 0 : event.type) {
        case ReparentNotify:
            if (event.xreparent.window == w.client)
                Reframe(display, w);
            break;
        case MapNotify:
        case UnmapNotify: {
            const bool mapped = event.type == MapNotify;
            const Window window = mapped ? event.xmap.window : event.xunmap.window;
            if (window == w.client)
                w.clientMapped = mapped;
            if (window == w.top)
                w.topMapped = mapped;
            break;
        }
        case ConfigureNotify:
            if (event.xconfigure.window == w.top && !event.xconfigure.send_event) {
                w.topX = event.xconfigure.x;
                w.topY = event.xconfigure.y;
                w.topW = event.xconfigure.width;
                w.topH = event.xconfigure.height;
                w.topBorder = event.xconfigure.border_width;
                if (w.top == w.client) {
                    w.clientW = w.topW;
                    w.clientH = w.topH;
                }
            } else if ((event.xconfigure.window == w.client ||
                        std::find(w.between.begin(), w.between.end(), event.xconfigure.window) != w.between.end()) &&
                       w.top != w.client && !event.xconfigure.send_event) {
                // The manager moved the client inside its frame, or resized it.
                Reframe(display, w);
            }
            break;
        case DestroyNotify:
            if (event.xdestroywindow.window == w.client)
                w.clientMapped = w.topMapped = false;
            break;
        default: break;
        }
        const bool shown = w.clientMapped && w.topMapped;
        const int x = w.topX + w.topBorder + w.offsetX;
        const int y = w.topY + w.topBorder + w.offsetY;
        const int frameW = w.top == w.client ? w.clientW : w.topW + 2 * w.topBorder;
        const int frameH = w.top == w.client ? w.clientH : w.topH + 2 * w.topBorder;
        const int l = x - w.topX, t = y - w.topY;
        const int r = frameW - w.clientW - l, b = frameH - w.clientH - t;
        char line[160];
        std::snprintf(line, sizeof line, "%s %d %d %d %d %d %d %d %d", shown ? "shown" : "hidden", x, y, w.clientW,
                      w.clientH, l, r, t, b);
        if (line != last) {
            last = line;
            std::printf("%ld %s\n", MonotonicMs(), line);
            std::fflush(stdout);
        }
    }
}

// Stacking order among the root's children, bottom first.
int Stacking(Window a, Window b)
{
    Display* display = Open();
    const Window topA = TopLevel(display, a), topB = TopLevel(display, b);
    if (!topA || !topB)
        Die("no such window");
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children, &count))
        Die("cannot read the stacking order");
    int indexA = -1, indexB = -1;
    for (unsigned i = 0; i < count; ++i) {
        if (children[i] == topA)
            indexA = int(i);
        if (children[i] == topB)
            indexB = int(i);
    }
    if (children)
        XFree(children);
    std::printf("%s\n", indexA > indexB ? "above" : "below");
    XCloseDisplay(display);
    return 0;
}

// The client window that holds the focus, or has it on a window of its
// own (a child) or of its frame: found as the top-level window under which
// it lies, then the named client inside that.
int Focus()
{
    Display* display = Open();
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None || focus == PointerRoot) {
        std::printf("0x0\n");
        return 0;
    }
    Window found = 0;
    // Up from the focus to the first window with a name of its own.
    for (Window w = focus; w && w != DefaultRootWindow(display) && !found;) {
        if (!Utf8Property(display, w, "_NET_WM_NAME").empty())
            found = w;
        Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, w, &rootReturn, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        w = parent;
    }
    if (!found) {
        // The focus is on a frame: the named client inside it.
        std::vector<Window> queue{focus};
        while (!queue.empty() && !found) {
            const Window w = queue.back();
            queue.pop_back();
            if (!Utf8Property(display, w, "_NET_WM_NAME").empty()) {
                found = w;
                break;
            }
            Window rootReturn = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (XQueryTree(display, w, &rootReturn, &parent, &children, &count) && children) {
                queue.insert(queue.end(), children, children + count);
                XFree(children);
            }
        }
    }
    std::printf("0x%lx\n", found ? found : focus);
    XCloseDisplay(display);
    return 0;
}

int Sample(int x, int y)
{
    Display* display = Open();
    const Window root = DefaultRootWindow(display);
    std::printf("ready\n");
    std::fflush(stdout);
    unsigned long last = ~0UL;
    for (;;) {
        XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            Die("cannot read the screen");
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        if (pixel != last) {
            last = pixel;
            std::printf("%ld %lu %lu %lu\n", MonotonicMs(), (pixel >> 16) & 255, (pixel >> 8) & 255, pixel & 255);
            std::fflush(stdout);
        }
        poll(nullptr, 0, 1);
    }
}

int Pattern(int width, int height)
{
    if (width <= 0 || height <= 0)
        Die("the pattern needs a positive size");
    std::printf("P6\n%d %d\n255\n", width, height);
    std::vector<std::uint8_t> row(std::size_t(width) * 3);
    std::uint32_t seed = 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int grain = int(seed >> 28);
            row[3 * std::size_t(x)] = std::uint8_t(std::int64_t(x) * 255 / width + grain);
            row[3 * std::size_t(x) + 1] = std::uint8_t(std::int64_t(y) * 255 / height + grain);
            row[3 * std::size_t(x) + 2] = std::uint8_t((x + y) / 37 % 200 + grain);
        }
        if (std::fwrite(row.data(), 1, row.size(), stdout) != row.size())
            Die("can't write the pattern");
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// ---- look: the whole screen, grab after grab, while a run ends ----

volatile sig_atomic_t lookEnds = 0;
void EndLook(int) { lookEnds = 1; }

// The whole screen through shared memory: one grab of a 1920 x 1080 screen
// takes a few milliseconds.
class ScreenGrabber {
public:
    explicit ScreenGrabber(Display* display) : display_(display)
    {
        if (!XShmQueryExtension(display))
            Die("the display has no MIT-SHM extension");
        const int screen = DefaultScreen(display);
        width_ = DisplayWidth(display, screen);
        height_ = DisplayHeight(display, screen);
        image_ = XShmCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)),
                                 ZPixmap, nullptr, &shm_, unsigned(width_), unsigned(height_));
        if (!image_ || image_->bits_per_pixel != 32)
            Die("the screen is not 32 bits a pixel");
        shm_.shmid = shmget(IPC_PRIVATE, std::size_t(image_->bytes_per_line) * std::size_t(height_), IPC_CREAT | 0600);
        if (shm_.shmid < 0)
            Die("no shared memory");
        shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
        shm_.readOnly = False;
        if (!XShmAttach(display, &shm_))
            Die("cannot share memory with the server");
        XSync(display, False);
        shmctl(shm_.shmid, IPC_RMID, nullptr); // goes once both sides have let go
    }
    ~ScreenGrabber()
    {
        XShmDetach(display_, &shm_);
        XDestroyImage(image_);
        shmdt(shm_.shmaddr);
        XCloseDisplay(display_);
    }
    ScreenGrabber(const ScreenGrabber&) = delete;
    ScreenGrabber& operator=(const ScreenGrabber&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    void Grab()
    {
        if (!XShmGetImage(display_, DefaultRootWindow(display_), image_, 0, 0, AllPlanes))
            Die("cannot read the screen");
    }
    const std::uint32_t* Row(int y) const
    {
        return reinterpret_cast<const std::uint32_t*>(image_->data + std::ptrdiff_t(y) * image_->bytes_per_line);
    }

private:
    Display* display_;
    XShmSegmentInfo shm_{};
    XImage* image_ = nullptr;
    int width_ = 0, height_ = 0;
};

// What changed in one grab since the grab before: spans of rows.
struct ScreenChange {
    long ms = 0;
    struct Span {
        int y = 0, x = 0;
        std::vector<std::uint32_t> pixels;
    };
    std::vector<Span> spans;
};

int Channel(std::uint32_t pixel, int c) { return int((pixel >> (16 - 8 * c)) & 255); }

bool Near(std::uint32_t a, std::uint32_t b, int tolerance)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(Channel(a, c) - Channel(b, c)) > tolerance)
            return false;
    return true;
}

// No brighter than the desktop was there, in any channel: the desktop
// itself, or the desktop under a shadow.
bool DesktopLike(std::uint32_t pixel, std::uint32_t desktop)
{
    for (int c = 0; c < 3; ++c)
        if (Channel(pixel, c) > Channel(desktop, c) + 3)
            return false;
    return true;
}

struct Placed {
    Rect client{0, 0, 0, 0};
    int l = 0, r = 0, t = 0, b = 0; // _NET_FRAME_EXTENTS
    Rect Outer() const { return {client.x - l, client.y - t, client.w + l + r, client.h + t + b}; }
};

bool PlaceOf(Display* display, Window window, Placed& placed)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, window, &a) || a.map_state != IsViewable)
        return false;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &placed.client.x, &placed.client.y,
                          &child);
    placed.client.w = a.width;
    placed.client.h = a.height;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data) {
        if (format == 32 && count == 4) {
            const long* e = reinterpret_cast<const long*>(data);
            placed.l = int(e[0]);
            placed.r = int(e[1]);
            placed.t = int(e[2]);
            placed.b = int(e[3]);
        }
        XFree(data);
    }
    return true;
}

Rect Grown(const Rect& r, int by) { return {r.x - by, r.y - by, r.w + 2 * by, r.h + 2 * by}; }

// Follows the top-level windows named MAIN and BOX, and grabs the whole
// screen every 20 ms or so (more often, and the X server, busy copying the
// screen, holds the program's moves back), from before the program starts
// until SIGUSR1, which the test sends once the window rests with the box
// over it. What the last grab shows is then taken as what the window and
// the box look like, and every grab is looked at again:
//   rest SEEN BREAKS FIRST      the first grab from which the window's
//                               client area shows its picture where it
//                               rests (the part the box and its shadow
//                               may cover left out), how many later grabs
//                               do not, and when the first of those was
//   box MAPPED SEEN DELAY       when the box became viewable, when its own
//                               pixels were first on the screen, and the
//                               time between
//   foreign FRAMES FIRST X Y W H  grabs from the window's rest on that show
//                               something other than the desktop (or a
//                               shadow over it) outside the framed window
//                               and the box, the first one's time and the
//                               bounds of what it shows there
//   strays GRABS FIRST          grabs from the start on that show something
//                               other than the desktop off the lines the
//                               window slides along and off the box
//   still MS                    the longest time the screen stood still
//                               from the window's first look to its rest
//   grabs N GAP                 how many grabs, the longest time between two
//   main X Y W H L R T B SL SR ST SB
//                               the client area, _NET_FRAME_EXTENTS, and
//                               the frame as seen on the screen around it
//   boxplace X Y W H L R T B    the box's client area and extents
//   screen W H
// Times are on CLOCK_MONOTONIC in milliseconds, as for watch.
int Look(const std::string& mainName, const std::string& boxName, const std::string& dir)
{
    Display* display = Open();
    XSetErrorHandler(IgnoreErrors);
    const Window root = DefaultRootWindow(display);
    signal(SIGUSR1, EndLook);
    ScreenGrabber grabber(display);
    const int sw = grabber.Width(), sh = grabber.Height();
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    // The desktop as it was before the program, once it has stood still
    // for a second (a manager may draw its background late),
    // and every change since.
    std::vector<std::uint32_t> desktop(std::size_t(sw) * std::size_t(sh));
    auto grabDesktop = [&] {
        grabber.Grab();
        bool same = true;
        for (int y = 0; y < sh; ++y) {
            std::uint32_t* row = &desktop[std::size_t(y) * std::size_t(sw)];
            same = same && std::memcmp(row, grabber.Row(y), std::size_t(sw) * 4) == 0;
            std::memcpy(row, grabber.Row(y), std::size_t(sw) * 4);
        }
        return same;
    };
    grabDesktop();
    for (int still = 0, tries = 0; still < 10 && tries < 50; ++tries) {
        poll(nullptr, 0, 100);
        still = grabDesktop() ? still + 1 : 0;
    }
    std::vector<std::uint32_t> last = desktop;
    std::vector<ScreenChange> changes;
    changes.push_back({MonotonicMs(), {}});
    std::printf("ready\n");
    std::fflush(stdout);

    std::vector<Window> mains, boxes;
    long boxViewable = -1;
    Window viewableBox = 0;
    auto consider = [&](Window window) {
        // Named afresh: a window may be named after the program first.
        const std::string name = Utf8Property(display, window, "_NET_WM_NAME");
        for (auto* list : {&mains, &boxes})
            list->erase(std::remove(list->begin(), list->end(), window), list->end());
        if (name == mainName)
            mains.push_back(window);
        else if (name == boxName)
            boxes.push_back(window);
    };
    long next = MonotonicMs();
    while (!lookEnds) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
                XSelectInput(display, event.xcreatewindow.window, PropertyChangeMask | StructureNotifyMask);
                consider(event.xcreatewindow.window);
            } else if (event.type == PropertyNotify) {
                consider(event.xproperty.window);
            }
        }
        if (boxViewable < 0)
            for (Window box : boxes) {
                XWindowAttributes a;
                if (XGetWindowAttributes(display, box, &a) && a.map_state == IsViewable) {
                    boxViewable = MonotonicMs();
                    viewableBox = box;
                    break;
                }
            }
        const long now = MonotonicMs();
        if (now < next) {
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, int(next - now));
            continue;
        }
        next = now + 20;
        grabber.Grab();
        ScreenChange change;
        change.ms = MonotonicMs();
        for (int y = 0; y < sh; ++y) {
            const std::uint32_t* row = grabber.Row(y);
            std::uint32_t* kept = &last[std::size_t(y) * std::size_t(sw)];
            int x0 = 0, x1 = sw;
            while (x0 < sw && ((row[x0] ^ kept[x0]) & 0xFFFFFF) == 0)
                ++x0;
            if (x0 == sw)
                continue;
            while (((row[x1 - 1] ^ kept[x1 - 1]) & 0xFFFFFF) == 0)
                --x1;
            change.spans.push_back({y, x0, std::vector<std::uint32_t>(row + x0, row + x1)});
            std::memcpy(kept + x0, row + x0, std::size_t(x1 - x0) * 4);
        }
        changes.push_back(std::move(change));
    }

    // What the window and the box look like: the last grab.
    Placed main, box;
    bool haveMain = false;
    for (Window window : mains)
        if (PlaceOf(display, window, main)) {
            haveMain = true;
            break;
        }
    if (!haveMain)
        Die("the window " + mainName + " is not shown (" + std::to_string(mains.size()) + " seen, " + std::to_string(boxes.size()) + " boxes)");
    const bool haveBox = viewableBox && PlaceOf(display, viewableBox, box);
    auto clip = [&](const Rect& r) {
        const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
        const int x1 = std::min(r.x + r.w, sw), y1 = std::min(r.y + r.h, sh);
        return Rect{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    };
    const std::vector<std::uint32_t> final = last;
    auto at = [&](const std::vector<std::uint32_t>& p, int x, int y) { return p[std::size_t(y) * std::size_t(sw) + std::size_t(x)]; };
    // The box and its shadow may lie over the window.
    const Rect hidden = haveBox ? Grown(box.Outer(), 48) : Rect{0, 0, 0, 0};
    const Rect mainArea = clip(main.client);
    const Rect boxArea = haveBox ? clip(box.client) : Rect{0, 0, 0, 0};
    const Rect allowedMain = Grown(main.Outer(), 6), allowedBox = haveBox ? Grown(box.Outer(), 6) : Rect{0, 0, 0, 0};
    long mainPixels = 0;
    for (int y = mainArea.y; y < mainArea.y + mainArea.h; ++y)
        for (int x = mainArea.x; x < mainArea.x + mainArea.w; ++x)
            mainPixels += !hidden.Contains(x, y);
    const long boxPixels = long(boxArea.w) * boxArea.h;

    // The frame as seen: from the client area's edges outward, up to the
    // first pixel that looks like the desktop, the farthest of three lines.
    int seen[4] = {0, 0, 0, 0}; // left, right, top, bottom
    for (int k = 1; k <= 3; ++k) {
        const int y = main.client.y + main.client.h * k / 4, x = main.client.x + main.client.w * k / 4;
        auto reach = [&](int x0, int y0, int dx, int dy) {
            int n = 0;
            for (int px = x0, py = y0; px >= 0 && py >= 0 && px < sw && py < sh; px += dx, py += dy, ++n)
                if (DesktopLike(at(final, px, py), at(desktop, px, py)))
                    break;
            return n;
        };
        seen[0] = std::max(seen[0], reach(main.client.x - 1, y, -1, 0));
        seen[1] = std::max(seen[1], reach(main.client.x + main.client.w, y, 1, 0));
        seen[2] = std::max(seen[2], reach(x, main.client.y - 1, 0, -1));
        seen[3] = std::max(seen[3], reach(x, main.client.y + main.client.h, 0, 1));
    }

    // Every grab again, the rows each change touched counted afresh.
    std::vector<std::uint32_t> now = desktop;
    std::vector<long> mainBad(std::size_t(sh), 0), boxBad(std::size_t(sh), 0), foreign(std::size_t(sh), 0);
    std::vector<int> foreignX0(std::size_t(sh), sw), foreignX1(std::size_t(sh), 0);
    // Before the window rests, it may be anywhere on the lines it slides
    // along, across the screen and down it.
    const Rect outer = main.Outer();
    const Rect across{0, outer.y - 6, sw, outer.h + 12}, down{outer.x - 6, 0, outer.w + 12, sh};
    std::vector<long> stray(std::size_t(sh), 0);
    auto recount = [&](int y) {
        long m = 0, b = 0, f = 0, o = 0;
        int fx0 = sw, fx1 = 0;
        for (int x = 0; x < sw; ++x) {
            const std::uint32_t p = at(now, x, y);
            if (!across.Contains(x, y) && !down.Contains(x, y) && !allowedBox.Contains(x, y) &&
                !DesktopLike(p, at(desktop, x, y)))
                ++o;
            if (mainArea.Contains(x, y)) {
                if (!hidden.Contains(x, y) && !Near(p, at(final, x, y), 8))
                    ++m;
            } else if (!allowedMain.Contains(x, y) && !allowedBox.Contains(x, y) && !DesktopLike(p, at(desktop, x, y))) {
                ++f;
                fx0 = std::min(fx0, x);
                fx1 = std::max(fx1, x + 1);
            }
            if (boxArea.Contains(x, y) && !Near(p, at(final, x, y), 8))
                ++b;
        }
        mainBad[std::size_t(y)] = m;
        boxBad[std::size_t(y)] = b;
        foreign[std::size_t(y)] = f;
        stray[std::size_t(y)] = o;
        foreignX0[std::size_t(y)] = fx0;
        foreignX1[std::size_t(y)] = fx1;
    };
    for (int y = 0; y < sh; ++y)
        recount(y);
    auto dump = [&](const std::string& name) {
        if (dir.empty())
            return;
        Picture p;
        p.width = sw;
        p.height = sh;
        p.Allocate();
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x)
                for (int c = 0; c < 3; ++c)
                    p.rgb[p.Offset(x, y) + std::size_t(c)] = std::uint8_t(Channel(at(now, x, y), c));
        WritePpm(p, dir + "/" + name + ".ppm");
    };
    long restSeen = -1, firstBreak = -1, firstForeign = -1, boxSeen = -1, firstLook = -1, lastLook = -1, still = 0;
    long breaks = 0, foreignGrabs = 0, gap = 0, boxBefore = -1, strayGrabs = 0, firstStray = -1;
    Rect foreignBounds{0, 0, 0, 0};
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const ScreenChange& change = changes[i];
        for (const ScreenChange::Span& span : change.spans) {
            std::memcpy(&now[std::size_t(span.y) * std::size_t(sw) + std::size_t(span.x)], span.pixels.data(),
                        span.pixels.size() * 4);
            recount(span.y);
        }
        if (i > 0)
            gap = std::max(gap, change.ms - changes[i - 1].ms);
        long m = 0, b = 0, f = 0, o = 0;
        for (int y = 0; y < sh; ++y) {
            m += mainBad[std::size_t(y)];
            b += boxBad[std::size_t(y)];
            f += foreign[std::size_t(y)];
            o += stray[std::size_t(y)];
        }
        if (o > 16 && ++strayGrabs == 1) {
            firstStray = change.ms;
            dump("stray");
        }
        const bool atRest = m <= mainPixels / 100;
        if (restSeen < 0) {
            if (!change.spans.empty()) {
                if (firstLook < 0)
                    firstLook = change.ms;
                else
                    still = std::max(still, change.ms - lastLook);
                lastLook = change.ms;
            }
            if (atRest)
                restSeen = change.ms;
        } else if (!atRest && ++breaks == 1) {
            firstBreak = change.ms;
            dump("break");
        }
        if (restSeen >= 0 && f > 16 && ++foreignGrabs == 1) {
            firstForeign = change.ms;
            int x0 = sw, x1 = 0, y0 = sh, y1 = 0;
            for (int y = 0; y < sh; ++y)
                if (foreign[std::size_t(y)]) {
                    x0 = std::min(x0, foreignX0[std::size_t(y)]);
                    x1 = std::max(x1, foreignX1[std::size_t(y)]);
                    y0 = std::min(y0, y);
                    y1 = y + 1;
                }
            foreignBounds = {x0, y0, x1 - x0, y1 - y0};
            dump("foreign");
        }
        // How unlike the box the screen was where it shows, just before it
        // was mapped: a box never on the screen is taken for what was there.
        if (haveBox && change.ms < boxViewable)
            boxBefore = b;
        if (haveBox && boxSeen < 0 && change.ms >= boxViewable && b <= boxPixels / 20)
            boxSeen = change.ms;
    }
    dump("last");
    if (boxBefore >= 0 && boxBefore < boxPixels / 2)
        boxSeen = -1;
    std::printf("rest %ld %ld %ld\n", restSeen, breaks, firstBreak);
    std::printf("box %ld %ld %ld\n", boxViewable, boxSeen,
                boxViewable >= 0 && boxSeen >= 0 ? boxSeen - boxViewable : -1);
    std::printf("foreign %ld %ld %d %d %d %d\n", foreignGrabs, firstForeign, foreignBounds.x, foreignBounds.y,
                foreignBounds.w, foreignBounds.h);
    std::printf("strays %ld %ld\n", strayGrabs, firstStray);
    std::printf("still %ld\n", still);
    std::printf("grabs %zu %ld\n", changes.size(), gap);
    std::printf("main %d %d %d %d %d %d %d %d %d %d %d %d\n", main.client.x, main.client.y, main.client.w,
                main.client.h, main.l, main.r, main.t, main.b, seen[0], seen[1], seen[2], seen[3]);
    std::printf("boxplace %d %d %d %d %d %d %d %d\n", box.client.x, box.client.y, box.client.w, box.client.h, box.l,
                box.r, box.t, box.b);
    std::printf("screen %d %d\n", sw, sh);
    return 0; // the grabber lets the display go
}

// The frame the window manager draws around a window of the program's kind
// (a utility window of fixed size, with the Motif hints for a close box
// only, kept above, transient for a leader window, without the focus): a window like it is mapped until the manager has taken
// it (WM_STATE) and said its frame extents, then destroyed. Prints
// "LEFT RIGHT TOP BOTTOM", all 0 without a manager.
int FrameExtents(int width, int height)
{
    Display* display = Open();
    const Window root = DefaultRootWindow(display);
    Window check = 0;
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, root, XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                               XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
            data) {
            if (count == 1)
                check = *reinterpret_cast<Window*>(data);
            XFree(data);
        }
    }
    if (!check) {
        std::printf("0 0 0 0\n");
        return 0;
    }
    const Window window = XCreateSimpleWindow(display, root, 0, 0, unsigned(width), unsigned(height), 0, 0, 0);
    XStoreName(display, window, "x11probe frame-extents");
    // Qt makes a tool window transient for its application's leader, an
    // unmapped window; some managers frame a utility window that belongs
    // to nothing as a normal one.
    const Window leader = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    XSetTransientForHint(display, window, leader);
    const Atom utility = XInternAtom(display, "_NET_WM_WINDOW_TYPE_UTILITY", False);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&utility), 1);
    const Atom states[3] = {XInternAtom(display, "_NET_WM_STATE_ABOVE", False),
                            XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False),
                            XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False)};
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states), 3);
    const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    const long hints[5] = {1 | 2, 4 | 32, 2 | 8 | 16, 0, 0};
    XChangeProperty(display, window, motif, motif, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(hints),
                    5);
    XSizeHints size{};
    size.flags = PMinSize | PMaxSize;
    size.min_width = size.max_width = width;
    size.min_height = size.max_height = height;
    XSetWMNormalHints(display, window, &size);
    // Without the focus, as the program's window is once the box stands
    // over it: some managers frame the focused window wider.
    XWMHints input{};
    input.flags = InputHint;
    input.input = False;
    XSetWMHints(display, window, &input);
    XMapWindow(display, window);
    XFlush(display);
    const Atom state = XInternAtom(display, "WM_STATE", False);
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool managed = false;
        if (XGetWindowProperty(display, window, state, 0, 2, False, state, &type, &format, &count, &after, &data) ==
                Success &&
            data) {
            managed = count > 0;
            XFree(data);
        }
        data = nullptr;
        if (managed && XGetWindowProperty(display, window, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                                          &after, &data) == Success &&
            data) {
            if (count == 4) {
                const long* e = reinterpret_cast<const long*>(data);
                std::printf("%ld %ld %ld %ld\n", e[0], e[1], e[2], e[3]);
                XFree(data);
                XDestroyWindow(display, window);
                XDestroyWindow(display, leader);
                XCloseDisplay(display);
                return 0;
            }
            XFree(data);
        }
        poll(nullptr, 0, 5);
    }
    Die("the window manager framed no window");
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: x11probe bells | grab WINDOW OUT.ppm | close WINDOW | wm-ready SECONDS |\n"
                 "       diff A.ppm B.ppm [X Y W H]... | crop IN.ppm X Y W H OUT.ppm | pixels FILE.ppm |\n"
                 "       watch NAME | stacking A B | focus | sample X Y | pattern W H | look MAIN BOX [DIR] |\n"
                 "       frame-extents W [H]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    const std::string command = argv[1];
    if (command == "bells" && argc == 2)
        return Bells();
    if (command == "grab" && argc == 4)
        return Grab(ParseWindow(argv[2]), argv[3]);
    if (command == "close" && argc == 3)
        return Close(ParseWindow(argv[2]));
    if (command == "wm-ready" && argc == 3)
        return WmReady(std::atoi(argv[2]));
    if (command == "diff" && argc >= 4 && (argc - 4) % 4 == 0) {
        std::vector<Rect> excluded;
        for (int i = 4; i < argc; i += 4)
            excluded.push_back({std::atoi(argv[i]), std::atoi(argv[i + 1]), std::atoi(argv[i + 2]),
                                std::atoi(argv[i + 3])});
        return Diff(argv[2], argv[3], excluded);
    }
    if (command == "crop" && argc == 8)
        return Crop(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]), argv[7]);
    if (command == "pixels" && argc == 3)
        return Pixels(argv[2]);
    if (command == "frame-extents" && (argc == 3 || argc == 4))
        return FrameExtents(std::atoi(argv[2]), std::atoi(argv[argc - 1]));
    if (command == "look" && (argc == 4 || argc == 5))
        return Look(argv[2], argv[3], argc == 5 ? argv[4] : "");
    if (command == "pattern" && argc == 4)
        return Pattern(std::atoi(argv[2]), std::atoi(argv[3]));
    if (command == "watch" && argc == 3)
        return Watch(argv[2]);
    if (command == "stacking" && argc == 4)
        return Stacking(ParseWindow(argv[2]), ParseWindow(argv[3]));
    if (command == "focus" && argc == 2)
        return Focus();
    if (command == "sample" && argc == 4)
        return Sample(std::atoi(argv[2]), std::atoi(argv[3]));
    return Usage();
}
