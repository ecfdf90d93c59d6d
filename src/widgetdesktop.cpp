/*
 * Hands each native event to QWidget and returns its answer unchanged.
 */
#include "widget.h"

bool Widget::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
    return QWidget::nativeEvent(eventType, message, result);
}

void Widget::embedInDesktop()
{
}

void Widget::onPinTriggered()
{
}
