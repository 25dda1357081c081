/*
 * Keeps WM_NAME equal to _NET_WM_NAME through one event filter on the whole application, so no
 * window has to take part. The filter sees each event before its widget does, picks out top-level
 * windows that already have a native window, and copies the property on the X server over Qt's own
 * connection. Built without PORUMEKA_HAVE_XCB, the one public call is empty.
 */
#include "platform/qt/WindowNames.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#ifdef PORUMEKA_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#endif

namespace porumeka {

#ifdef PORUMEKA_HAVE_XCB
namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    // The 0 asks the server to create the name if it is new, so XCB_ATOM_NONE comes back only when
    // the request itself fails.
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Copies _NET_WM_NAME, as Qt has just written it, into WM_NAME whenever a
// top-level window gets its native window, a new title or is shown.
class TWindowNameCopier : public QObject {
public:
    TWindowNameCopier(xcb_connection_t* connection)
        : QObject(QCoreApplication::instance()), connection_(connection),
          netWmName_(Atom(connection, "_NET_WM_NAME")), utf8String_(Atom(connection, "UTF8_STRING"))
    {
    }

    bool Usable() const { return netWmName_ != XCB_ATOM_NONE && utf8String_ != XCB_ATOM_NONE; }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::WinIdChange && type != QEvent::WindowTitleChange && type != QEvent::Show)
            return false;
        auto* widget = qobject_cast<QWidget*>(object);
        // internalWinId only looks; winId would create a native window as a side effect, in the
        // middle of the event.
        if (widget && widget->isWindow() && widget->testAttribute(Qt::WA_WState_Created) && widget->internalWinId())
            Copy(xcb_window_t(widget->internalWinId()));
        // False lets the event go on to its widget.
        return false;
    }

private:
    void Copy(xcb_window_t window)
    {
        // The length counts 32-bit units, so 4096 reads up to 16384 bytes of title.
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, netWmName_, utf8String_, 0, 4096), nullptr);
        // A property that is absent has type none and format 0, so WM_NAME then stays as it was.
        if (reply && reply->type == utf8String_ && reply->format == 8) {
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, utf8String_, 8,
                                std::uint32_t(xcb_get_property_value_length(reply)),
                                xcb_get_property_value(reply));
            xcb_flush(connection_);
        }
        std::free(reply);
    }

    xcb_connection_t* connection_;
    xcb_atom_t netWmName_;
    xcb_atom_t utf8String_;
};

} // namespace
#endif

void KeepX11WindowNamesInUtf8()
{
#ifdef PORUMEKA_HAVE_XCB
    // Set only on success: a call made before the application exists leaves the way open for a
    // later one.
    static bool installed = false;
    if (installed)
        return;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    auto* copier = new TWindowNameCopier(x11->connection());
    if (!copier->Usable()) {
        delete copier;
        return;
    }
    app->installEventFilter(copier);
    installed = true;
#endif
}

} // namespace porumeka
