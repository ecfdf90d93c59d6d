#pragma once

#include "framelesswindowsystem.h"

#include <QAbstractNativeEventFilter>
#include <QList>

#include <xcb/xcb.h>

// X11 with an EWMH window manager. Pinned: Qt's stay-on-top hint (_NET_WM_STATE_ABOVE). Embedded: the desktop
// widget form, below every ordinary window, on all workspaces, out of the taskbar and pager, and still moved and
// sized by the window manager. Without a compositing manager X11 drops the alpha channel, so the panel is then
// clipped to its rounded shape, and the shape follows a compositing manager that starts or stops while it runs.
class X11WindowSystem : public FramelessWindowSystem, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit X11WindowSystem(QWidget *panel);

    void joinDesktop() override;
    void leaveDesktop() override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    xcb_atom_t atom(const char *name) const;
    xcb_window_t rootOf(xcb_window_t window) const;
    bool compositorRuns(xcb_window_t root) const;
    void sendToWindowManager(xcb_window_t root, xcb_window_t window, const char *type, uint32_t d0, uint32_t d1,
                             uint32_t d2) const;
    void enterDesktopLayer(xcb_window_t window) const;
    void updateShape();
    void watchCompositors();

    xcb_connection_t *connection;
    uint8_t selectionNotify = 0; // the XFixes event that reports a new selection owner; 0 without XFixes
    QList<xcb_atom_t> compositorSelections; // _NET_WM_CM_S<n>, one per X screen
};
