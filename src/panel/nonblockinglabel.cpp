#include "nonblockinglabel.h"

#include <QFontMetrics>

NonBlockingLabel::NonBlockingLabel(QWidget *parent)
    : QLabel(parent)
{
    // A title comes from whoever serves the schedule: shown as rich text it could restyle the panel or pull in
    // images from the disk, and cutting it short with "…" would break its markup. It is shown as written.
    setTextFormat(Qt::PlainText);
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
