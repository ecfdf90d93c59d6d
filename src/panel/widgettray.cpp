#include "widget.h"

#include "nonblockinglabel.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QSystemTrayIcon>

// The tray's own menu, at the pointer: on a desktop without a tray (GNOME without its extension) this is the
// only way to the controls, and everywhere it is the shorter one. Qt raises this event for the platform's menu
// gesture (a right press on X11 and Wayland, the Menu key, the context-menu message on Windows). From the
// keyboard the pointer may be anywhere, so the menu opens on the panel.
void Widget::contextMenuEvent(QContextMenuEvent *event)
{
    const bool fromKeyboard = event->reason() == QContextMenuEvent::Keyboard;
    openMenu(fromKeyboard ? mapToGlobal(rect().center()) : event->globalPos());
}

// Shift+F10, the other menu key of desktops, which X11 does not turn into a menu gesture of its own.
void Widget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)
        openMenu(mapToGlobal(rect().center()));
    else
        QWidget::keyPressEvent(event);
}

// Once: where a platform sends both a key and its own menu gesture for one press, the second finds it open.
void Widget::openMenu(const QPoint &globalPos)
{
    QMenu *menu = trayIcon->contextMenu();
    if (!menu->isVisible())
        menu->popup(globalPos);
}

// A tray that draws no menu of its own (swaybar) asks the item to show it, with a click on the icon, which Qt
// reports as an activation; the menu then opens at the pointer, and the next click on the icon closes it, as
// menus close elsewhere. Only on Wayland, where Qt's tray is the D-Bus item alone: X11's XEmbed tray opens the
// menu itself and reports the click as well, which would open it twice.
void Widget::onTrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::Context)
        return;
    QMenu *menu = trayIcon->contextMenu();
    if (menu->isVisible())
        menu->close();
    else
        openMenu(QCursor::pos());
}

// What the panel shows, for a panel hidden behind windows: the title above the lower line, or the lower line
// alone when there is no title (the status words). Called on every change of a line's text, and on no other tick.
void Widget::showLinesInTray()
{
    const QString title = titleLabel->text();
    const QString lower = countdownLabel->text();
    const QString lines = title.isEmpty() ? lower : title + QLatin1Char('\n') + lower;
    trayIcon->setToolTip(panelName.isEmpty() ? lines : panelName + QLatin1String(": ") + lines);
}

void Widget::setPanelName(const QString &name)
{
    panelName = name;
    showLinesInTray();
}
