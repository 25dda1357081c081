#include "platform/qt/X11.h"

#ifdef PORUMEKA_HAVE_XCB
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#endif

namespace porumeka {

#ifdef PORUMEKA_HAVE_XCB

namespace {

xcb_connection_t* Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The root's visual when it is the usual true-colour one, 8 bits a channel
// in 32-bit pixels: the only layout the picture is written in.
bool UsualTrueColour(xcb_connection_t* connection, const xcb_screen_t* screen)
{
    if (screen->root_depth != 24 || xcb_get_setup(connection)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    bool thirtyTwoBits = false;
    for (auto formats = xcb_setup_pixmap_formats_iterator(xcb_get_setup(connection)); formats.rem;
         xcb_format_next(&formats))
        if (formats.data->depth == 24)
            thirtyTwoBits = formats.data->bits_per_pixel == 32 && formats.data->scanline_pad == 32;
    if (!thirtyTwoBits)
        return false;
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths))
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
            if (visuals.data->visual_id == screen->root_visual)
                return visuals.data->red_mask == 0xFF0000 && visuals.data->green_mask == 0xFF00 &&
                       visuals.data->blue_mask == 0xFF;
    return false;
}

} // namespace

void AskForCloseBoxOnly(std::uintptr_t window)
{
    xcb_connection_t* connection = Connection();
    if (!connection || !window)
        return;
    static const char name[] = "_MOTIF_WM_HINTS";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    if (!atom)
        return;
    // Flags (functions and decorations given), functions, decorations,
    // input mode, status.
    enum : std::uint32_t { kFunctions = 1, kDecorations = 2 };
    enum : std::uint32_t { kMove = 4, kClose = 32 };
    enum : std::uint32_t { kBorder = 2, kTitle = 8, kMenu = 16 };
    const std::uint32_t hints[5] = {kFunctions | kDecorations, kMove | kClose, kBorder | kTitle | kMenu, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window), atom->atom, atom->atom, 32, 5, hints);
    std::free(atom);
    xcb_flush(connection);
}

bool CompositingManagerRuns()
{
    xcb_connection_t* connection = Connection();
    if (!connection)
        return false;
    // The manager of screen 0 owns the selection _NET_WM_CM_S0.
    static const char name[] = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    if (!atom)
        return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    const bool runs = owner && owner->owner != XCB_NONE;
    std::free(owner);
    std::free(atom);
    return runs;
}

TX11Cover::TX11Cover(const TBitmap& picture, int x, int y, std::uintptr_t under)
{
    xcb_connection_t* connection = Connection();
    if (!connection || picture.Empty() || picture.PixelFormat() != TPixelFormat::pf24bit)
        return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen || !UsualTrueColour(connection, screen))
        return;
    const int width = picture.Width();
    const int height = picture.Height();

    pixmap_ = xcb_generate_id(connection);
    xcb_create_pixmap(connection, 24, pixmap_, screen->root, std::uint16_t(width), std::uint16_t(height));
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, pixmap_, 0, nullptr);
    // In bands of rows that each fit one request.
    const std::size_t rowBytes = std::size_t(width) * 4;
    const std::size_t requestBytes = std::size_t(xcb_get_maximum_request_length(connection)) * 4;
    const int bandRows = int(std::max<std::size_t>(1, (requestBytes - 64) / rowBytes));
    std::vector<std::uint8_t> band;
    for (int top = 0; top < height; top += bandRows) {
        const int rows = std::min(bandRows, height - top);
        band.assign(rowBytes * std::size_t(rows), 0);
        for (int row = 0; row < rows; ++row) {
            const std::uint8_t* in = picture.ScanLine(top + row);
            std::uint8_t* out = &band[rowBytes * std::size_t(row)];
            for (int col = 0; col < width; ++col, in += 3, out += 4)
                std::memcpy(out, in, 3); // blue, green, red: the pixel's bytes, low first
        }
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap_, gc, std::uint16_t(width), std::uint16_t(rows), 0,
                      std::int16_t(top), 0, 24, std::uint32_t(band.size()), band.data());
    }
    xcb_free_gc(connection, gc);

    window_ = xcb_generate_id(connection);
    const std::uint32_t values[] = {pixmap_, 1};
    xcb_create_window(connection, 24, window_, screen->root, std::int16_t(x), std::int16_t(y), std::uint16_t(width),
                      std::uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection, window_);

    // The window's background only when it is as deep as the picture. The
    // reply comes after the server has mapped the cover and drawn it.
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, xcb_window_t(under)), nullptr);
    if (geometry && geometry->depth == 24) {
        under_ = std::uint32_t(under);
        xcb_change_window_attributes(connection, under_, XCB_CW_BACK_PIXMAP, &pixmap_);
    }
    std::free(geometry);
    xcb_flush(connection);
}

void TX11Cover::Raise()
{
    xcb_connection_t* connection = Connection();
    if (!connection || !window_)
        return;
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection, window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(connection);
}

void TX11Cover::Lower(std::uintptr_t window)
{
    xcb_connection_t* connection = Connection();
    if (!connection || !window_ || !window)
        return;
    // The window's ancestor that is a child of the root: the frame a manager
    // put it in, or the window itself.
    xcb_window_t top = xcb_window_t(window);
    for (;;) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, top), nullptr);
        if (!tree)
            return;
        const bool atRoot = tree->parent == tree->root || tree->parent == XCB_NONE;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (atRoot)
            break;
        top = parent;
    }
    const std::uint32_t values[] = {top, XCB_STACK_MODE_BELOW};
    xcb_configure_window(connection, window_, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    xcb_flush(connection);
}

TX11Cover::~TX11Cover()
{
    xcb_connection_t* connection = Connection();
    if (!connection)
        return;
    if (under_) {
        const std::uint32_t none = XCB_BACK_PIXMAP_NONE;
        xcb_change_window_attributes(connection, under_, XCB_CW_BACK_PIXMAP, &none);
    }
    if (window_)
        xcb_destroy_window(connection, window_);
    if (pixmap_)
        xcb_free_pixmap(connection, pixmap_);
    xcb_flush(connection);
}

#else

void AskForCloseBoxOnly(std::uintptr_t) {}
bool CompositingManagerRuns() { return false; }
TX11Cover::TX11Cover(const TBitmap&, int, int, std::uintptr_t) {}
TX11Cover::~TX11Cover() = default;
void TX11Cover::Raise() {}
void TX11Cover::Lower(std::uintptr_t) {}

#endif

} // namespace porumeka
