#include "widget.h"

#include "fontfitting.h"
#include "nonblockinglabel.h"

#include <QPaintEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>

namespace {

// Characters as a reader counts them: a surrogate pair is one.
qsizetype characterCount(const QString &text)
{
    return text.size() - std::count_if(text.cbegin(), text.cend(), [](QChar c) { return c.isLowSurrogate(); });
}

} // namespace

void Widget::paintEvent(QPaintEvent *event)
{
    // Qt 6.4 on Wayland takes up the scale of the panel's output only after the first paint, in a new buffer, and
    // tells the widget nothing: that buffer would get only what changes next (the two lines). Once the window's
    // scale changed, the whole card is painted again. (A widget painted into an image has no window.)
    const qreal scale = windowHandle() ? windowHandle()->devicePixelRatio() : devicePixelRatioF();
    if (scale != paintedScale) {
        if (paintedScale != 0 && !(QRegion(rect()) - event->region()).isEmpty())
            QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
        paintedScale = scale;
    }

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(238, 238, 238, 153));
    painter.setPen(QPen(QBrush(QColor(119, 119, 119, 187)), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // Not inset for the pen: the outline's centre runs along the panel's edge and its outer half is cut off.
    painter.drawRoundedRect(QRectF(rect()), 10.0, 10.0, Qt::AbsoluteSize);

    QWidget::paintEvent(event);

    // The labels keep their fitted fonts; these two carry the panel's current font into the next fit.
    titleFont = font();
    countdownFont = font();
}

void Widget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The countdown line goes first: the title's upper bound is half its size.
    fitTitleLine(fitCountdownLine());
}

int Widget::fitPointSize(const QString &text, const QSize &box, int minSize, int maxSize) const
{
    return ::fitPointSize(font(), text, box, minSize, maxSize);
}

int Widget::fitCountdownLine()
{
    const int pointSize = fitPointSize(countdownLabel->text(), fitBox(size()), countdownMinPointSize,
                                       countdownMaxPointSize(size()));
    countdownFont.setPointSize(pointSize);
    countdownLabel->setFont(countdownFont);
    return pointSize;
}

void Widget::fitTitleLine(int countdownPointSize)
{
    const int pointSize =
        fitPointSize(titleLabel->text(), fitBox(size()), titleMinPointSize, titleMaxPointSize(countdownPointSize));
    titleFont.setPointSize(pointSize);
    titleLabel->setFont(titleFont);
}

// Every text change of the two lines goes through here.
void Widget::setLineText(NonBlockingLabel *label, const QString &text)
{
    if (label == titleLabel) {
        if (text == title)
            return;
        title = text;
        tellTitle(title);
        showTitle();
    } else {
        showLineText(label, text);
    }
}

// The title again, for the panel's current largest size: its screen's free area may have changed.
void Widget::showTitle()
{
    QFont smallest = font();
    smallest.setPointSize(titleMinPointSize);
    showLineText(titleLabel, titleAsShown(title, smallest, titleWidthBound(maximumSize())));
}

void Widget::showLineText(NonBlockingLabel *label, const QString &text)
{
    if (label->text() == text)
        return;
    const bool lengthChanged = characterCount(label->text()) != characterCount(text);
    label->setText(text);
    showLinesInTray();

    // A line fitted to "..." would clip the first real countdown until the user resized the panel, so a text
    // of another length is fitted at once. The once-a-second digit changes keep their length and cost nothing.
    // Before the first resize event there is nothing to refit: that event fits both lines.
    if (lengthChanged && !testAttribute(Qt::WA_PendingResizeEvent)) {
        if (label == countdownLabel)
            fitTitleLine(fitCountdownLine());
        else
            fitTitleLine(countdownLabel->font().pointSize());
    }
}
