#include "widget.h"

void Widget::loadSettings()
{
}

void Widget::saveSettings()
{
}
