#include "widget.h"

void Widget::paintEvent(QPaintEvent *)
{
}

void Widget::resizeEvent(QResizeEvent *)
{
}

int Widget::fitPointSize(const QString &, const QSize &, int minSize, int) const
{
    return minSize;
}
