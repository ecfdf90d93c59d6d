#include "nonblockinglabel.h"

NonBlockingLabel::NonBlockingLabel(QWidget *parent)
    : QLabel(parent)
{
}

void NonBlockingLabel::setMinPointSize(int pointSize)
{
    minPointSize = pointSize;
}
