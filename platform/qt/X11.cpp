/*
 * Talks to the X server over Qt's own connection, to steer and measure the frame a window manager
 * draws and to hold a still over a window while it is mapped anew. TFrameExtentsQuestion sends its
 * request from the constructor and polls for the result in Answer, so the program can do other
 * work in between. TX11Cover copies the window into a pixmap, marks one pixel and maps a window
 * with that background; Shown then looks for the mark on the screen. Requests without a reply wait
 * in a buffer, so the public calls flush before they return. Without PORUMEKA_HAVE_XCB, stubs
 * stand in.
 */
#include "platform/qt/X11.h"

#ifdef PORUMEKA_HAVE_XCB
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#endif

namespace porumeka {

#ifdef PORUMEKA_HAVE_XCB

namespace {

// Null before the application exists and when Qt runs on another platform than X11; callers take
// that as nothing to do. The connection belongs to Qt and must not be closed here.
xcb_connection_t* Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The root's visual when it is the usual true-colour one, 8 bits a channel
// in 32-bit pixels: the only layout the picture is written in.
bool UsualTrueColour(xcb_connection_t* connection, const xcb_screen_t* screen)
{
    // Pixels are copied byte for byte into 32-bit integers, so the server has to send the low byte
    // first.
    if (screen->root_depth != 24 || xcb_get_setup(connection)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    // Depth 24 does not settle the storage: a server may pack such pixels in 3 bytes. With 32 bits
    // a pixel and rows padded to 32 bits, a row has no gap at its end, and a picture is exactly
    // width * height * 4 bytes, as ScreenPixels expects.
    bool thirtyTwoBits = false;
    for (auto formats = xcb_setup_pixmap_formats_iterator(xcb_get_setup(connection)); formats.rem;
         xcb_format_next(&formats))
        if (formats.data->depth == 24)
            thirtyTwoBits = formats.data->bits_per_pixel == 32 && formats.data->scanline_pad == 32;
    if (!thirtyTwoBits)
        return false;
    // Only the root's own visual counts, since both the screen reading and the cover window use
    // it. The masks fix a pixel as 0xRRGGBB.
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths))
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
            if (visuals.data->visual_id == screen->root_visual)
                return visuals.data->red_mask == 0xFF0000 && visuals.data->green_mask == 0xFF00 &&
                       visuals.data->blue_mask == 0xFF;
    return false;
}

// Each call waits for the server's reply, so it costs a round trip. A name not yet known is
// created; XCB_ATOM_NONE means the request failed.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Screen 0, whichever one the display names as its default. The result points into the
// connection's setup data and must not be freed.
xcb_screen_t* FirstScreen(xcb_connection_t* connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
}

void WriteCloseBoxHints(xcb_connection_t* connection, xcb_window_t window)
{
    const xcb_atom_t atom = Atom(connection, "_MOTIF_WM_HINTS");
    if (atom == XCB_ATOM_NONE)
        return;
    // Flags (functions and decorations given), functions, decorations,
    // input mode, status.
    enum : std::uint32_t { kFunctions = 1, kDecorations = 2 };
    // Bit 1 of the functions would mean all but those listed, so it is left out and the list says
    // what is allowed: 4 + 32 = 36. Resize (2), minimize (8) and maximize (16) are absent and so
    // refused.
    enum : std::uint32_t { kMove = 4, kClose = 32 };
    enum : std::uint32_t { kBorder = 2, kTitle = 8, kMenu = 16 };
    // The values come to {3, 36, 26, 0, 0}. The property's type is the same atom as its name.
    const std::uint32_t hints[5] = {kFunctions | kDecorations, kMove | kClose, kBorder | kTitle | kMenu, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom, atom, 32, 5, hints);
}

// Nothing is returned when the property is absent, which the server reports as format 0, or when
// the window is gone and no reply comes.
std::optional<TFrameExtents> ReadFrameExtents(xcb_connection_t* connection, xcb_window_t window)
{
    const xcb_atom_t atom = Atom(connection, "_NET_FRAME_EXTENTS");
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, atom, XCB_ATOM_CARDINAL, 0, 4), nullptr);
    std::optional<TFrameExtents> extents;
    // Four 32-bit values make 16 bytes; a shorter property is refused rather than read past its
    // end.
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
        const auto* e = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        // The property's order is left, right, top, bottom, the same as the struct's fields.
        extents = TFrameExtents{int(e[0]), int(e[1]), int(e[2]), int(e[3])};
    }
    std::free(reply);
    return extents;
}

// Whether a window manager has announced itself on the root window.
bool ManagerRuns(xcb_connection_t* connection, xcb_window_t root)
{
    const xcb_atom_t check = Atom(connection, "_NET_SUPPORTING_WM_CHECK");
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    // The length is checked before the value is read: an absent property gives a reply with no
    // bytes behind it.
    const bool runs = reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4 &&
                      *static_cast<const xcb_window_t*>(xcb_get_property_value(reply)) != XCB_NONE;
    std::free(reply);
    return runs;
}

} // namespace

void AskForCloseBoxOnly(std::uintptr_t window)
{
    xcb_connection_t* connection = Connection();
    if (!connection || !window)
        return;
    // Only the property is written here. A manager reads it as it takes the window, so the call
    // belongs before the mapping.
    WriteCloseBoxHints(connection, xcb_window_t(window));
    xcb_flush(connection);
}

// Goes in two steps: the root window names the manager's own check window, and that window's
// _NET_WM_NAME names the manager. Without either, the answer is false.
bool WestonManages()
{
    xcb_connection_t* connection = Connection();
    xcb_screen_t* screen = connection ? FirstScreen(connection) : nullptr;
    if (!screen)
        return false;
    const xcb_atom_t check = Atom(connection, "_NET_SUPPORTING_WM_CHECK");
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, screen->root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t manager = XCB_NONE;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
        manager = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
    std::free(reply);
    if (manager == XCB_NONE)
        return false;
    const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");
    reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, manager, Atom(connection, "_NET_WM_NAME"), utf8, 0, 64), nullptr);
    bool weston = false;
    if (reply && reply->format == 8) {
        const std::string name(static_cast<const char*>(xcb_get_property_value(reply)),
                               std::size_t(xcb_get_property_value_length(reply)));
        // rfind from position 0 can match only at the start, so a name such as "Weston WM" passes
        // and one with the word further on does not.
        weston = name.rfind("Weston", 0) == 0;
    }
    std::free(reply);
    return weston;
}

void MakeOrdinaryWindow(std::uintptr_t window)
{
    xcb_connection_t* connection = Connection();
    if (!connection || !window)
        return;
    // The whole list of types is replaced by this single one, so no other kind set by Qt remains
    // for a manager to prefer.
    const xcb_atom_t normal = Atom(connection, "_NET_WM_WINDOW_TYPE_NORMAL");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window),
                        Atom(connection, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &normal);
    xcb_flush(connection);
}

void AnswerNoSyncRequests(std::uintptr_t window)
{
    xcb_connection_t* connection = Connection();
    if (!connection || !window)
        return;
    const xcb_atom_t protocols = Atom(connection, "WM_PROTOCOLS"), sync = Atom(connection, "_NET_WM_SYNC_REQUEST");
    // The list is read, filtered and written back, because the other protocols must stay: without
    // WM_DELETE_WINDOW, for one, the close box could no longer ask the program to close. Of three
    // atoms with the sync request among them, two are written back.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, xcb_window_t(window), protocols, XCB_ATOM_ATOM, 0, 64), nullptr);
    if (reply && reply->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        // The length is in bytes and an atom takes 4 of them.
        std::vector<xcb_atom_t> kept(atoms, atoms + xcb_get_property_value_length(reply) / 4);
        kept.erase(std::remove(kept.begin(), kept.end(), sync), kept.end());
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window), protocols, XCB_ATOM_ATOM, 32,
                            std::uint32_t(kept.size()), kept.data());
    }
    std::free(reply);
    // The counter is the other half of the protocol: the manager watches it to learn that a
    // repaint is done. Deleting a property that isn't there is no error.
    xcb_delete_property(connection, xcb_window_t(window), Atom(connection, "_NET_WM_SYNC_REQUEST_COUNTER"));
    xcb_flush(connection);
}

bool CompositingManagerRuns()
{
    xcb_connection_t* connection = Connection();
    if (!connection)
        return false;
    // The manager of screen 0 owns the selection _NET_WM_CM_S0.
    const xcb_atom_t atom = Atom(connection, "_NET_WM_CM_S0");
    if (atom == XCB_ATOM_NONE)
        return false;
    // By convention a compositing manager holds this selection as long as it runs, so an owner is
    // the sign of one.
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom), nullptr);
    const bool runs = owner && owner->owner != XCB_NONE;
    std::free(owner);
    return runs;
}

TFrameExtentsQuestion::TFrameExtentsQuestion(std::uintptr_t window)
{
    xcb_connection_t* connection = Connection();
    xcb_screen_t* screen = connection ? FirstScreen(connection) : nullptr;
    if (!screen || !window)
        return;
    // Nobody would answer the request, and Answer would wait out its whole limit; without a
    // manager there is no frame, so the zeros are already right.
    if (!ManagerRuns(connection, screen->root)) {
        answer_ = TFrameExtents{};
        return;
    }
    const xcb_window_t original = xcb_window_t(window);
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, original), nullptr);
    const std::uint16_t width = geometry ? geometry->width : 1, height = geometry ? geometry->height : 1;
    std::free(geometry);
    standIn_ = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, standIn_, screen->root, 0, 0, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    // What the manager goes by: everything the program has said of the
    // window, but what only a manager writes, the protocols the window
    // itself answers (a manager would wait for the stand-in's answer to a
    // sync request, or take its user time from the window's), and what
    // tells a person or a tool which window is the program's: its names,
    // class, process and icon.
    const xcb_atom_t skipped[] = {
        Atom(connection, "WM_STATE"),      Atom(connection, "_NET_FRAME_EXTENTS"),
        Atom(connection, "WM_PROTOCOLS"),  Atom(connection, "_NET_WM_SYNC_REQUEST_COUNTER"),
        Atom(connection, "_NET_WM_USER_TIME_WINDOW"), Atom(connection, "_NET_WM_USER_TIME"),
        XCB_ATOM_WM_NAME,                  Atom(connection, "_NET_WM_NAME"),
        XCB_ATOM_WM_ICON_NAME,             Atom(connection, "_NET_WM_ICON_NAME"),
        XCB_ATOM_WM_CLASS,                 Atom(connection, "_NET_WM_PID"),
        XCB_ATOM_WM_CLIENT_MACHINE,        Atom(connection, "_NET_WM_ICON")};
    if (xcb_list_properties_reply_t* list =
            xcb_list_properties_reply(connection, xcb_list_properties(connection, original), nullptr)) {
        const xcb_atom_t* atoms = xcb_list_properties_atoms(list);
        for (int i = 0; i < xcb_list_properties_atoms_length(list); ++i) {
            if (std::find(std::begin(skipped), std::end(skipped), atoms[i]) != std::end(skipped))
                continue;
            // The length counts 32-bit units, so up to 256 KiB of each property is copied.
            xcb_get_property_reply_t* property = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, original, atoms[i], XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16),
                nullptr);
            // Format 0 means the property has gone since it was listed; it would also make the
            // division below one by zero.
            if (property && property->format != 0) {
                const int bytes = xcb_get_property_value_length(property);
                // The server wants the number of elements, not bytes: 72 bytes of format 32 are 72
                // / 4 = 18 elements, and 72 bytes of format 8 are 72.
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, standIn_, atoms[i], property->type,
                                    property->format, std::uint32_t(bytes / (property->format / 8)),
                                    xcb_get_property_value(property));
            }
            std::free(property);
        }
        std::free(list);
    }
    // Written after the copying, so that these hints win over any the window already carries.
    WriteCloseBoxHints(connection, standIn_);
    // Under a compositing manager, which can be asked to draw a window not
    // at all, the stand-in is also shown, framed by the manager as the
    // window will be: some managers answer the question for a window of
    // another kind, or not at all. It takes no input and no focus, and no
    // task bar or pager lists it.
    rehearsed_ = CompositingManagerRuns();
    if (rehearsed_) {
        const std::uint32_t invisible = 0;
        // The manager multiplies a window's pixels by this value, so 0 leaves nothing to see, the
        // frame included.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, standIn_, Atom(connection, "_NET_WM_WINDOW_OPACITY"),
                            XCB_ATOM_CARDINAL, 32, 1, &invisible);
        const std::uint32_t never = 0;
        // A user time of 0 asks the manager not to give the window the focus when it is mapped.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, standIn_, Atom(connection, "_NET_WM_USER_TIME"),
                            XCB_ATOM_CARDINAL, 32, 1, &never);
        // WM_HINTS: the input field given, and no input.
        const std::uint32_t hints[9] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
        // Replaces any WM_HINTS copied from the window, which would usually ask for input.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, standIn_, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9,
                            hints);
        const xcb_atom_t states[] = {Atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                     Atom(connection, "_NET_WM_STATE_SKIP_PAGER")};
        // Appended, not replaced: states copied from the window can change its frame and have to
        // stay.
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, standIn_, Atom(connection, "_NET_WM_STATE"),
                            XCB_ATOM_ATOM, 32, 2, states);
    }
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = standIn_;
    request.type = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    // Sent to the root with these two masks, the message reaches the manager, which alone may
    // select substructure redirection there.
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&request));
    // Mapped last: the manager reads the properties when it takes the window, and the request is
    // meant for a window not yet mapped.
    if (rehearsed_)
        xcb_map_window(connection, standIn_);
    xcb_flush(connection);
}

TFrameExtentsQuestion::~TFrameExtentsQuestion()
{
    xcb_connection_t* connection = Connection();
    if (connection && standIn_) {
        xcb_destroy_window(connection, standIn_);
        xcb_flush(connection);
    }
}

// Blocks the calling thread while it polls. The outcome is final: a later call returns it at once,
// even when it was nothing, because standIn_ is 0 by then.
std::optional<TFrameExtents> TFrameExtentsQuestion::Answer(int limitMs)
{
    xcb_connection_t* connection = Connection();
    if (answer_ || !connection || !standIn_)
        return answer_;
    // Shown, the stand-in has the extents of its real frame once the
    // manager has taken it into its care (WM_STATE); an answer to the
    // question alone is the manager's estimate, taken when nothing better
    // came in time.
    const xcb_atom_t state = Atom(connection, "WM_STATE");
    // A steady clock keeps the limit right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        // Read before the deadline is checked, so even a limit of 0 looks once.
        const std::optional<TFrameExtents> extents = ReadFrameExtents(connection, standIn_);
        bool managed = false;
        if (extents && rehearsed_) {
            xcb_get_property_reply_t* reply = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, standIn_, state, state, 0, 2), nullptr);
            // Any WM_STATE will do, whatever its value; that the manager has written one is what
            // matters.
            managed = reply && reply->format == 32 && xcb_get_property_value_length(reply) > 0;
            std::free(reply);
        }
        const bool late = std::chrono::steady_clock::now() >= deadline;
        // Not rehearsed, the first extents end the wait. Rehearsed, extents without WM_STATE go on
        // waiting, and are taken as they are once time is up. With none by then, answer_ stays
        // empty.
        if ((extents && (managed || !rehearsed_)) || late) {
            answer_ = extents;
            break;
        }
        // Polling properties leaves the connection's events alone, so none that Qt is waiting for
        // is taken from its queue.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    xcb_destroy_window(connection, standIn_);
    xcb_flush(connection);
    standIn_ = 0;
    return answer_;
}

std::optional<TFrameExtents> FrameExtentsOf(std::uintptr_t window)
{
    xcb_connection_t* connection = Connection();
    if (!connection || !window)
        return std::nullopt;
    // Unlike TFrameExtentsQuestion this doesn't wait; it reports what is set at this moment.
    return ReadFrameExtents(connection, xcb_window_t(window));
}

TScreenRect ScreenRectOf(std::uintptr_t window)
{
    xcb_connection_t* connection = Connection();
    xcb_screen_t* screen = connection ? FirstScreen(connection) : nullptr;
    if (!screen || !window)
        return {};
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, xcb_window_t(window)), nullptr);
    // The geometry's own position is relative to the parent, which is the frame once a manager has
    // put the window in one. Translating the window's corner to the root gives the place on
    // screen: at (4, 24) in a frame at (100, 100) it is (104, 124).
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, xcb_window_t(window), screen->root, 0, 0), nullptr);
    TScreenRect rect;
    // Both replies are needed; a window destroyed between the two requests gives the empty
    // rectangle.
    if (geometry && at)
        rect = {at->dst_x, at->dst_y, geometry->width, geometry->height};
    std::free(geometry);
    std::free(at);
    return rect;
}

TScreenRect OnScreen(const TScreenRect& rect)
{
    xcb_connection_t* connection = Connection();
    xcb_screen_t* screen = connection ? FirstScreen(connection) : nullptr;
    if (!screen)
        return {};
    // Works on edges, not sizes. {-10, 20, 100, 50} has its right edge at 90 and becomes {0, 20,
    // 90, 50}. A rectangle starting at 2000 on a screen 1920 wide would get a width of -80, which
    // the last line turns into 0.
    const int x0 = std::max(rect.X, 0), y0 = std::max(rect.Y, 0);
    const int x1 = std::min(rect.X + rect.Width, int(screen->width_in_pixels));
    const int y1 = std::min(rect.Y + rect.Height, int(screen->height_in_pixels));
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

std::vector<std::uint32_t> ScreenPixels(const TScreenRect& rect)
{
    xcb_connection_t* connection = Connection();
    xcb_screen_t* screen = connection ? FirstScreen(connection) : nullptr;
    if (!screen || rect.Empty() || !UsualTrueColour(connection, screen))
        return {};
    // The server refuses a rectangle that reaches past the screen, and the result is then empty,
    // so callers cut it with OnScreen first.
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, std::int16_t(rect.X), std::int16_t(rect.Y),
                      std::uint16_t(rect.Width), std::uint16_t(rect.Height), ~0u),
        nullptr);
    std::vector<std::uint32_t> pixels;
    const std::size_t count = std::size_t(rect.Width) * std::size_t(rect.Height);
    // Guards the copy below: the reply must hold exactly 4 bytes for each pixel.
    if (image && std::size_t(xcb_get_image_data_length(image)) == count * 4) {
        pixels.resize(count);
        std::memcpy(pixels.data(), xcb_get_image_data(image), count * 4);
        // The top byte of a 24-bit pixel has no defined value; cleared, pixels can be compared as
        // whole numbers.
        for (std::uint32_t& pixel : pixels)
            pixel &= 0xFFFFFF;
    }
    std::free(image);
    return pixels;
}

// Any early return leaves window_ at 0, so Made is false and the other methods have nothing to act
// on.
TX11Cover::TX11Cover(std::uintptr_t window)
{
    xcb_connection_t* connection = Connection();
    xcb_screen_t* screen = connection ? FirstScreen(connection) : nullptr;
    if (!screen || !window || !UsualTrueColour(connection, screen))
        return;
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, xcb_window_t(window)), nullptr);
    // The server copies only between drawables of equal depth, and the pixmap has 24.
    const bool deep = geometry && geometry->depth == 24;
    std::free(geometry);
    const TScreenRect rect = ScreenRectOf(window);
    if (!deep || rect.Empty())
        return;

    // The window's pixels as the server holds them: the size it shows at,
    // whatever scale the program draws at.
    pixmap_ = xcb_generate_id(connection);
    xcb_create_pixmap(connection, 24, pixmap_, screen->root, std::uint16_t(rect.Width), std::uint16_t(rect.Height));
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    const std::uint32_t noExposures = 0;
    // Otherwise the copy would send exposure events into the queue that Qt reads.
    xcb_create_gc(connection, gc, pixmap_, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    xcb_copy_area(connection, xcb_window_t(window), pixmap_, gc, 0, 0, 0, 0, std::uint16_t(rect.Width),
                  std::uint16_t(rect.Height));
    // The marked pixel, where the screen shows the cover if it shows any
    // of it.
    const TScreenRect seen = OnScreen(rect);
    // For a window at {-100, 50, 300, 200} on a larger screen, the part seen is {0, 50, 200, 200}.
    // The mark is its middle, (100, 150) on the screen, which is (200, 100) in the pixmap.
    if (!seen.Empty()) {
        markX_ = seen.X + seen.Width / 2;
        markY_ = seen.Y + seen.Height / 2;
        const std::int16_t x = std::int16_t(markX_ - rect.X), y = std::int16_t(markY_ - rect.Y);
        xcb_get_image_reply_t* pixel = xcb_get_image_reply(
            connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap_, x, y, 1, 1, ~0u), nullptr);
        if (pixel && xcb_get_image_data_length(pixel) == 4) {
            std::memcpy(&mark_, xcb_get_image_data(pixel), 4);
            // Flips the lowest bit of blue, 0x336699 becoming 0x336698, and clears the top byte as
            // ScreenPixels does, so that Shown can compare the two.
            mark_ = (mark_ ^ 1) & 0xFFFFFF;
            // The mark must be in place before the pixmap becomes a background: the server may
            // take its own copy then, and later drawing need not show.
            xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap_, gc, 1, 1, x, y, 0, 24, 4,
                          reinterpret_cast<const std::uint8_t*>(&mark_));
            markable_ = true;
        }
        std::free(pixel);
    }
    xcb_free_gc(connection, gc);

    window_ = xcb_generate_id(connection);
    // The values must stand in the order of their mask bits, the pixmap before override-redirect.
    // The 1 keeps the manager from framing, moving or delaying the cover.
    const std::uint32_t values[] = {pixmap_, 1};
    xcb_create_window(connection, 24, window_, screen->root, std::int16_t(rect.X), std::int16_t(rect.Y),
                      std::uint16_t(rect.Width), std::uint16_t(rect.Height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection, window_);
    xcb_flush(connection);
}

// False for good when no cover was made, so a loop that waits for it should ask Made first.
bool TX11Cover::Shown() const
{
    if (!window_)
        return false;
    if (!markable_)
        return true; // nothing of it on the screen to wait for
    const std::vector<std::uint32_t> pixel = ScreenPixels({markX_, markY_, 1, 1});
    // A screen that can't be read counts as showing the cover, or a caller would wait for a mark
    // it can never see.
    return pixel.empty() || pixel[0] == mark_;
}

void TX11Cover::Underlay(std::uintptr_t window)
{
    xcb_connection_t* connection = Connection();
    if (!connection || !pixmap_ || !window)
        return;
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, xcb_window_t(window)), nullptr);
    // A background pixmap must have the window's depth; the server refuses any other.
    if (geometry && geometry->depth == 24) {
        // Kept for the destructor, which has to take the background away again.
        under_ = std::uint32_t(window);
        xcb_change_window_attributes(connection, under_, XCB_CW_BACK_PIXMAP, &pixmap_);
        xcb_flush(connection);
    }
    std::free(geometry);
}

void TX11Cover::Raise()
{
    xcb_connection_t* connection = Connection();
    if (!connection || !window_)
        return;
    // With no sibling named, the cover goes above all other windows on the root. Being
    // override-redirect, it is moved without the manager's say.
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection, window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(connection);
}

TX11Cover::~TX11Cover()
{
    xcb_connection_t* connection = Connection();
    if (!connection)
        return;
    if (under_) {
        // With no background the server paints nothing of its own into the window, and what it
        // shows is left to the program.
        const std::uint32_t none = XCB_BACK_PIXMAP_NONE;
        xcb_change_window_attributes(connection, under_, XCB_CW_BACK_PIXMAP, &none);
    }
    if (window_)
        xcb_destroy_window(connection, window_);
    // The pixmap lives as long as the object because Underlay may need it at any time after the
    // cover is up.
    if (pixmap_)
        xcb_free_pixmap(connection, pixmap_);
    xcb_flush(connection);
}

#else

void AskForCloseBoxOnly(std::uintptr_t) {}
bool CompositingManagerRuns() { return false; }
bool WestonManages() { return false; }
void AnswerNoSyncRequests(std::uintptr_t) {}
void MakeOrdinaryWindow(std::uintptr_t) {}
// Zeros rather than nothing: the caller learns at once that there is no frame to allow for, not
// that an answer failed to come.
TFrameExtentsQuestion::TFrameExtentsQuestion(std::uintptr_t) : answer_(TFrameExtents{}) {}
TFrameExtentsQuestion::~TFrameExtentsQuestion() = default;
std::optional<TFrameExtents> TFrameExtentsQuestion::Answer(int) { return answer_; }
std::optional<TFrameExtents> FrameExtentsOf(std::uintptr_t) { return std::nullopt; }
TScreenRect ScreenRectOf(std::uintptr_t) { return {}; }
TScreenRect OnScreen(const TScreenRect&) { return {}; }
std::vector<std::uint32_t> ScreenPixels(const TScreenRect&) { return {}; }
TX11Cover::TX11Cover(std::uintptr_t) {}
TX11Cover::~TX11Cover() = default;
bool TX11Cover::Shown() const { return false; }
void TX11Cover::Underlay(std::uintptr_t) {}
void TX11Cover::Raise() {}

#endif

} // namespace porumeka
