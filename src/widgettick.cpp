/*
 * A call to updateTime returns at once and changes nothing.
 */
#include "widget.h"

void Widget::updateTime()
{
}
