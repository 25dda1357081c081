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
//
// Every command exits non-zero with a message on stderr when it can't do
// its job.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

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

int Usage()
{
    std::fprintf(stderr,
                 "usage: x11probe bells | grab WINDOW OUT.ppm | close WINDOW | wm-ready SECONDS |\n"
                 "       diff A.ppm B.ppm [X Y W H]... | crop IN.ppm X Y W H OUT.ppm | pixels FILE.ppm |\n"
                 "       watch NAME | stacking A B | focus | sample X Y | pattern W H\n");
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
