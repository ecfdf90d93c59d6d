#include "framelesswindowsystem.h"
#include "x11windowsystem.h"

#include <QGuiApplication>

// X11 has the window-manager hints that the two modes need; any other platform (Wayland, offscreen) gets the
// move and resize handling alone.
WindowSystem *createWindowSystem(QWidget *panel)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return new X11WindowSystem(panel);
    return new FramelessWindowSystem(panel);
}

// Wayland lets no client place its own window or keep it above or below the others, and the panel needs all
// three; in a Wayland session with XWayland (DISPLAY set) it runs as an X11 client, where it has them. Without
// XWayland it stays on Wayland's plugin, moved and sized through the compositor.
void choosePlatformPlugin()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}
