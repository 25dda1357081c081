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
    const std::uint8_t* At(int x, int y) const { return &rgb[(std::size_t(y) * width + x) * 3]; }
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
    p.rgb.resize(std::size_t(p.width) * p.height * 3);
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
    p.rgb.resize(std::size_t(p.width) * p.height * 3);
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
            std::uint8_t* out = &p.rgb[(std::size_t(row) * p.width + col) * 3];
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
    std::printf("mean %.3f max %d pixels %ld\n", sum / (3.0 * count), largest, count);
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
    part.rgb.resize(std::size_t(w) * h * 3);
    for (int row = 0; row < h; ++row)
        std::memcpy(&part.rgb[std::size_t(row) * w * 3], p.At(x, y + row), std::size_t(w) * 3);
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

int Usage()
{
    std::fprintf(stderr,
                 "usage: x11probe bells | grab WINDOW OUT.ppm | close WINDOW | wm-ready SECONDS |\n"
                 "       diff A.ppm B.ppm [X Y W H]... | crop IN.ppm X Y W H OUT.ppm | pixels FILE.ppm\n");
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
    return Usage();
}
