/*
 * Finds the panel's window-system object among its direct children, creating one only when none
 * exists.
 */
#include "windowsystem.h"

#include <QWidget>

WindowSystem::WindowSystem(QWidget *panel)
    : QObject(panel)
{
}

WindowSystem *WindowSystem::of(QWidget *panel)
{
    if (auto *existing = panel->findChild<WindowSystem *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return createWindowSystem(panel);
}

QWidget *WindowSystem::panel() const
{
    // The cast holds because the constructor takes a QWidget parent.
    return static_cast<QWidget *>(parent());
}
