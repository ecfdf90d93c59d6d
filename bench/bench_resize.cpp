// Time per resize event of the panel across its sizes: the fitting of both lines (the resize handler alone),
// and the whole step of an interactive resize (the event, the layout taking in the new fonts, and the repaint).

#include "widgetprobe.h"
#include "workingdirectory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QResizeEvent>

#include <cstdio>
#include <functional>

namespace {

// Runs step until at least a quarter of a second has gone by (at least twenty runs); microseconds per run.
double microsecondsPer(const std::function<void()> &step)
{
    step(); // warm up the font caches
    QElapsedTimer clock;
    clock.start();
    int runs = 0;
    while (runs < 20 || clock.elapsed() < 250) {
        step();
        ++runs;
    }
    return clock.nsecsElapsed() / 1000.0 / runs;
}

void printRow(const QStringList &cells)
{
    const int widths[] = {12, 14, 14, 18, 26};
    QString line;
    for (qsizetype i = 0; i < cells.size(); ++i)
        line += cells[i].leftJustified(widths[i]) + QStringLiteral(" ");
    std::printf("%s\n", line.trimmed().toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const TemporaryWorkingDirectory workingDirectory; // the panel names its files relative to it

    Widget widget;
    WidgetProbe probe(widget);
    probe.started() = true; // no settings, no timer: only the resizes below run
    // The layout would hold the panel at the size its texts need at 12 and 24 points; lifted here so every
    // size of the table is really reached.
    probe.mainLayout()->setSizeConstraint(QLayout::SetNoConstraint);
    probe.titleLabel()->setText(QStringLiteral("Launch"));
    probe.countdownLabel()->setText(QStringLiteral("2天 03:04:05"));
    widget.show();

    std::printf("Time per resize event (Qt %s, font %s); title \"Launch\", countdown \"2天 03:04:05\"\n", qVersion(),
                qPrintable(QFontInfo(widget.font()).family()));
    printRow({QStringLiteral("panel"), QStringLiteral("countdown pt"), QStringLiteral("title pt"),
              QStringLiteral("resize event"), QStringLiteral("event + layout + paint")});
    const QList<QSize> sizes{{100, 60},   {200, 150},   {300, 120},   {640, 360},
                             {1280, 720}, {1920, 1080}, {2560, 1440}, {3840, 2160}};
    for (const QSize &size : sizes) {
        widget.resize(size);
        QCoreApplication::processEvents();
        if (widget.size() != size) {
            std::fprintf(stderr, "the panel did not take the size %dx%d\n", size.width(), size.height());
            return 1;
        }
        const double handler = microsecondsPer([&] {
            QResizeEvent event(size, size);
            QCoreApplication::sendEvent(&widget, &event);
        });
        // Alternates with a size one pixel larger, so every step is a real change of size.
        bool larger = false;
        const double step = microsecondsPer([&] {
            larger = !larger;
            widget.resize(larger ? size + QSize(1, 1) : size);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            widget.repaint();
        });
        widget.resize(size);
        printRow({QStringLiteral("%1 × %2").arg(size.width()).arg(size.height()),
                  QString::number(probe.countdownLabel()->font().pointSize()),
                  QString::number(probe.titleLabel()->font().pointSize()),
                  QStringLiteral("%1 µs").arg(handler, 0, 'f', 1), QStringLiteral("%1 µs").arg(step, 0, 'f', 1)});
    }
    return 0;
}
