#pragma once

#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

// The server's clock, read from the time stamp of a property change on a window of our own.
inline xcb_timestamp_t serverTime(xcb_connection_t *connection, xcb_window_t root)
{
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
    xcb_flush(connection);
    xcb_timestamp_t time = 0;
    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
        const bool found = (event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY;
        if (found)
            time = reinterpret_cast<xcb_property_notify_event_t *>(event)->time;
        std::free(event);
        if (found)
            break;
    }
    xcb_destroy_window(connection, window);
    xcb_flush(connection);
    return time;
}

// Whether some client holds the pointer, asked without ever taking it: a grab stamped in the future (a time no
// grab may carry) is refused as not yet valid when the pointer is free, and as already taken when someone has it.
inline bool pointerHeldByAnother(xcb_connection_t *connection, xcb_window_t root, xcb_timestamp_t future)
{
    xcb_grab_pointer_reply_t *reply = xcb_grab_pointer_reply(
        connection,
        xcb_grab_pointer(connection, 0, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                         future),
        nullptr);
    const bool held = reply && reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
    if (reply && reply->status == XCB_GRAB_STATUS_SUCCESS)
        xcb_ungrab_pointer(connection, XCB_CURRENT_TIME); // not expected; never keep the pointer
    std::free(reply);
    return held;
}

// Presses the left button where the pointer is, through xdotool, and returns once the window under it has handed
// the drag to the window manager and the window manager holds the pointer; false when that did not happen within
// the timeout, with the button released again. On a busy machine the panel may take a while to see the press, and
// it asks the window manager to move from wherever the pointer is at that moment: motion sent before then would
// shift the drag's starting point.
//
// Watching from a connection of its own: the panel's request (_NET_WM_MOVERESIZE) is sent to the root window for
// substructure listeners too, and a pointer grab with a timestamp in the future answers "already grabbed" while
// someone holds the pointer and "invalid time" otherwise, so the probe never takes the pointer itself.
inline bool pressForWindowManagerDrag(int timeout)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const auto disconnect = qScopeGuard([connection] { xcb_disconnect(connection); });
    if (xcb_connection_has_error(connection)) {
        qWarning("no connection to the X server");
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const auto atom = [connection](const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return value;
    };
    const xcb_atom_t moveResize = atom("_NET_WM_MOVERESIZE");

    const xcb_timestamp_t future = serverTime(connection, root) + (1U << 30); // twelve days on: never a valid grab time
    const uint32_t substructure = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &substructure);
    xcb_flush(connection);

    if (QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousedown"), QStringLiteral("1")}) != 0)
        return false;

    const auto release = [] {
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
        return false;
    };
    bool requested = false;
    const auto moveResizeRequested = [&] {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            if ((event->response_type & ~0x80) == XCB_CLIENT_MESSAGE)
                requested |= reinterpret_cast<xcb_client_message_event_t *>(event)->type == moveResize;
            std::free(event);
        }
        return requested;
    };
    if (!QTest::qWaitFor(moveResizeRequested, timeout)) {
        qWarning("the press did not start a move or resize by the window manager");
        return release();
    }

    const auto pointerHeld = [&] { return pointerHeldByAnother(connection, root, future); };
    if (!QTest::qWaitFor(pointerHeld, timeout)) {
        qWarning("the window manager did not take the pointer");
        return release();
    }
    return true;
}
