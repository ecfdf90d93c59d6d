#include "nonblockinglabel.h"

#include <QFontMetrics>

NonBlockingLabel::NonBlockingLabel(QWidget *parent)
    : QLabel(parent)
{
}

void NonBlockingLabel::setMinPointSize(int pointSize)
{
    minPointSize = pointSize;
}

// The text's extent at minPointSize alone: margins, indent and frame are left out, and so is the current size.
QSize NonBlockingLabel::minimumSizeHint() const
{
    QFont small = font();
    small.setPointSize(minPointSize);
    const QFontMetrics metrics(small);
    return QSize(metrics.horizontalAdvance(text()), metrics.height());
}
