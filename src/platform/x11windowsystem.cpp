#include "x11windowsystem.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xfixes.h>

#include <cstdlib>
#include <cstring>

namespace {

// The panel's painted outline: a rectangle with corners of radius 10 over its whole area.
QRegion roundedShape(const QSize &size)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 10.0, 10.0);
    return QRegion(path.toFillPolygon().toPolygon());
}

constexpr uint32_t netWmStateAdd = 1;
constexpr uint32_t sourceApplication = 1;
constexpr uint32_t allDesktops = 0xFFFFFFFF;

} // namespace

X11WindowSystem::X11WindowSystem(QWidget *panel)
    : FramelessWindowSystem(panel)
    , connection(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection())
{
    watchCompositors();
}

// A compositing manager owns the selection _NET_WM_CM_S<screen> while it runs; XFixes reports each change of
// owner, including the one a killed compositor leaves behind.
void X11WindowSystem::watchCompositors()
{
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present)
        return;
    std::free(xcb_xfixes_query_version_reply(
        connection, xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
        nullptr));
    selectionNotify = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;

    int screen = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem; xcb_screen_next(&it), ++screen) {
        const xcb_atom_t selection = atom(("_NET_WM_CM_S" + QByteArray::number(screen)).constData());
        compositorSelections.append(selection);
        xcb_xfixes_select_selection_input(connection, it.data->root, selection,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    }
    xcb_flush(connection);
    qApp->installNativeEventFilter(this);
}

// The owner events come for the root window, which no widget of ours receives.
bool X11WindowSystem::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if (!selectionNotify || (event->response_type & ~0x80) != selectionNotify)
        return false;
    const auto *notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
    if (compositorSelections.contains(notify->selection))
        updateShape();
    return false; // Qt keeps its own watch on the same selection
}

// Qt turns the bottom hint into _NET_WM_STATE_BELOW; the rest of the desktop form follows once the window
// manager has the window (see nativeEvent).
void X11WindowSystem::joinDesktop()
{
    panel()->setWindowFlag(Qt::WindowStaysOnBottomHint, true);
}

// Qt gives the window a fresh X window when the hint changes, so nothing of the desktop form is carried over.
void X11WindowSystem::leaveDesktop()
{
    panel()->setWindowFlag(Qt::WindowStaysOnBottomHint, false);
}

// A map of the panel's window means the window manager manages it: every show (mode switches, and the idle
// panel coming back) starts from a state the window manager reset on unmap, so the desktop form is asked for
// again each time, through the client messages a managed window needs.
bool X11WindowSystem::nativeEvent(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & ~0x80) != XCB_MAP_NOTIFY)
        return false;
    const auto *map = reinterpret_cast<const xcb_map_notify_event_t *>(event);
    if (panel()->windowFlags().testFlag(Qt::WindowStaysOnBottomHint))
        enterDesktopLayer(map->window);
    updateShape();
    return false; // Qt still needs to see the map
}

bool X11WindowSystem::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == panel() && event->type() == QEvent::Resize)
        updateShape();
    return FramelessWindowSystem::eventFilter(watched, event);
}

void X11WindowSystem::enterDesktopLayer(xcb_window_t window) const
{
    const xcb_window_t root = rootOf(window);
    if (!root)
        return;
    sendToWindowManager(root, window, "_NET_WM_STATE", netWmStateAdd, atom("_NET_WM_STATE_BELOW"),
                        atom("_NET_WM_STATE_STICKY"));
    sendToWindowManager(root, window, "_NET_WM_STATE", netWmStateAdd, atom("_NET_WM_STATE_SKIP_TASKBAR"),
                        atom("_NET_WM_STATE_SKIP_PAGER"));
    sendToWindowManager(root, window, "_NET_WM_DESKTOP", allDesktops, sourceApplication, 0);
    xcb_flush(connection);
}

void X11WindowSystem::sendToWindowManager(xcb_window_t root, xcb_window_t window, const char *type, uint32_t d0,
                                          uint32_t d1, uint32_t d2) const
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(type);
    event.data.data32[0] = d0;
    event.data.data32[1] = d1;
    event.data.data32[2] = d2;
    event.data.data32[3] = sourceApplication;
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
}

// Translucency needs a compositing manager; without one the corners would show as black boxes.
void X11WindowSystem::updateShape()
{
    QWindow *window = panel()->windowHandle();
    if (!window)
        return;
    const xcb_window_t root = rootOf(xcb_window_t(window->winId()));
    if (root && !compositorRuns(root))
        panel()->setMask(roundedShape(panel()->size()));
    else if (!panel()->mask().isEmpty())
        panel()->clearMask();
}

bool X11WindowSystem::compositorRuns(xcb_window_t root) const
{
    int screen = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem; xcb_screen_next(&it), ++screen) {
        if (it.data->root == root)
            break;
    }
    const QByteArray selection = "_NET_WM_CM_S" + QByteArray::number(screen);
    xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, atom(selection.constData())), nullptr);
    const bool owned = reply && reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
}

xcb_window_t X11WindowSystem::rootOf(xcb_window_t window) const
{
    xcb_get_geometry_reply_t *reply = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    const xcb_window_t root = reply ? reply->root : XCB_NONE;
    std::free(reply);
    return root;
}

xcb_atom_t X11WindowSystem::atom(const char *name) const
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return value;
}
