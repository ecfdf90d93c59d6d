// Draws the tray picture, images/tray.png: a grey clock ring with two dark hands on a transparent square.
// Build with the "drawtray" target and run it with the output path as its argument.

#include <QImage>
#include <QPainter>
#include <QtMath>

int main(int argc, char *argv[])
{
    const int side = 512;
    const qreal ringWidth = 31;
    const qreal handWidth = 32;
    const QPointF hub(side / 2.0, side / 2.0 + 18); // the hands meet just below the centre

    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    // The ring's outer edge touches the picture's edges.
    painter.setPen(QPen(QColor(0x95, 0x90, 0x9E), ringWidth));
    painter.setBrush(Qt::NoBrush);
    const qreal inset = ringWidth / 2;
    painter.drawEllipse(QRectF(inset, inset, side - ringWidth, side - ringWidth));

    painter.setPen(QPen(QColor(0x2A, 0x26, 0x30), handWidth, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(hub, QPointF(side / 2.0, 96)); // minute hand, to 12
    const qreal fourOClock = qDegreesToRadians(120.0);
    const qreal hourLength = 118;
    painter.drawLine(hub, hub + QPointF(qSin(fourOClock), -qCos(fourOClock)) * hourLength);
    painter.end();

    return image.save(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("tray.png")) ? 0 : 1;
}
