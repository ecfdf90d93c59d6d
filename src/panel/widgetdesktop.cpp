#include "widget.h"

#include "platform/windowsystem.h"

#include <QAction>

bool Widget::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
    if (WindowSystem::of(this)->nativeEvent(eventType, message, result))
        return true;
    return QWidget::nativeEvent(eventType, message, result);
}

void Widget::embedInDesktop()
{
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    WindowSystem::of(this)->joinDesktop();
    show(); // a change of window flags hides the panel
}

// Runs on the user's "置顶" and once at start-up for the stored mode; the action's check mark alone switches nothing.
void Widget::onPinTriggered()
{
    // The change of window flags shows the panel anew, without the focus; chosen by keyboard, it keeps it.
    const bool hadFocus = isActiveWindow();
    if (pinAction->isChecked()) {
        WindowSystem::of(this)->leaveDesktop();
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
        show();
    } else {
        embedInDesktop();
    }
    if (hadFocus)
        activateWindow();
}
