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
