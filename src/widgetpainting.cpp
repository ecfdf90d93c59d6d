#include "widget.h"

#include "nonblockinglabel.h"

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

// Every text change of the two lines goes through here; returns whether the visible text changed.
bool Widget::setLineText(NonBlockingLabel *label, const QString &text)
{
    if (label->text() == text)
        return false;
    label->setText(text);
    return true;
}
