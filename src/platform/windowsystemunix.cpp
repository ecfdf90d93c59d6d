#include "framelesswindowsystem.h"
#include "x11windowsystem.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdio>

#ifdef VELMORA_LAYER_SHELL
#include "platform/wayland/layershell.h"

Q_IMPORT_PLUGIN(LayerShellPlugin)
#endif

// X11 has the window-manager hints that the two modes need; any other platform (Wayland, offscreen) gets the
// move and resize handling alone (on a layer surface, the layer follows the stay-on-top hint by itself).
WindowSystem *createWindowSystem(QWidget *panel)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return new X11WindowSystem(panel);
    return new FramelessWindowSystem(panel);
}

namespace {

#ifdef VELMORA_LAYER_SHELL
// The panel's own layer-shell plugin for Qt's Wayland platform. Qt keeps every top-level window at its screen's
// origin unless told otherwise; the layer surface takes the window's place as its margins, so Qt must keep it.
// On KWin both ways keep the place, both modes, the switch between them, moving, resizing, saving and the menu
// (the Wayland suite tries both), and a click gives the panel the focus both ways. With XWayland there the panel
// stays an X11 client: KWin carries its moves and resizes out itself, while a layer surface follows the pointer
// on its own, and KWin 5.27 reports the pointer against a surface it moves on a timer of its own, so a fast drag
// on a busy machine can end off the pointer.
bool useLayerShell(const CompositorOffer &offer, bool xwaylandWillDo)
{
    if (!offer.layerShell || (offer.kwin && xwaylandWillDo))
        return false;
    qputenv("QT_WAYLAND_SHELL_INTEGRATION", layerShellIntegrationName);
    qputenv("QT_WAYLAND_DISABLE_FIXED_POSITIONS", "1");
    return true;
}

// Whether an X server takes a connection at DISPLAY.
bool xDisplayWorks()
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const bool works = !xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    return works;
}
#endif

} // namespace

// Wayland lets no client place its own window or keep it above or below the others, and the panel needs all
// three: where the compositor offers the layer shell (sway and the other wlroots desktops), the panel is a
// layer surface, which has them; elsewhere, in a session with XWayland (DISPLAY set), it runs as an X11
// client. Without either it stays on Wayland's plugin, moved and sized through the compositor. A user's own
// QT_QPA_PLATFORM wins; when it names Wayland, the layer shell is still used where it is offered. A compositor
// that takes the connection and never answers would hang Qt's own start for good: the panel then runs on X11
// where an X server answers, and otherwise gives up.
bool choosePlatformPlugin()
{
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return true;
    const QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
    const bool waylandChosen = chosen.startsWith("wayland");
    if (!chosen.isEmpty() && !waylandChosen)
        return true;
    const bool xwayland = !qEnvironmentVariableIsEmpty("DISPLAY");
#ifdef VELMORA_LAYER_SHELL
    if (qEnvironmentVariableIsEmpty("QT_WAYLAND_SHELL_INTEGRATION")) {
        const CompositorOffer offer = probeCompositor();
        if (offer.silent) {
            if (!waylandChosen && xwayland && xDisplayWorks()) {
                qputenv("QT_QPA_PLATFORM", "xcb");
                return true;
            }
            std::fprintf(stderr, "velmora: the Wayland compositor (WAYLAND_DISPLAY=%s) does not answer%s\n",
                         qgetenv("WAYLAND_DISPLAY").constData(),
                         waylandChosen ? "" : ", and no X server does (DISPLAY)");
            return false;
        }
        if (useLayerShell(offer, xwayland && !waylandChosen)) {
            if (!waylandChosen)
                qputenv("QT_QPA_PLATFORM", "wayland");
            return true;
        }
    }
#endif
    if (!waylandChosen && xwayland)
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}
