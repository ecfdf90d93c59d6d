// The floor: the least a Qt Widgets program can do to show what the panel shows. compare.sh measures Velmora
// against it, so it keeps only what any such panel needs: a frameless translucent window with a rounded
// background, two labels, and a 100 ms timer that sets the countdown line.
//
//   bench_floor <event time in Unix ms> <title>

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

QString countdownText(qint64 remaining)
{
    const qint64 days = remaining / 86400;
    const qint64 hours = remaining / 3600 % 24;
    const qint64 minutes = remaining / 60 % 60;
    const qint64 seconds = remaining % 60;
    QString text = days ? QStringLiteral("%1天 ").arg(days) : QString();
    if (hours || !text.isEmpty())
        text += QStringLiteral("%1:").arg(hours, 2, 10, QLatin1Char('0'));
    if (minutes || !text.isEmpty())
        text += QStringLiteral("%1:").arg(minutes, 2, 10, QLatin1Char('0'));
    if (seconds || !text.isEmpty())
        text += QStringLiteral("%1").arg(seconds, 2, 10, QLatin1Char('0'));
    return text;
}

class Panel : public QWidget
{
public:
    Panel(qint64 eventTime, const QString &title)
    {
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::CustomizeWindowHint
                       | Qt::WindowStaysOnTopHint);
        setAttribute(Qt::WA_TranslucentBackground);

        auto *titleLabel = new QLabel(this);
        auto *countdownLabel = new QLabel(this);
        titleLabel->setAlignment(Qt::AlignCenter);
        countdownLabel->setAlignment(Qt::AlignCenter);
        // The sizes Velmora fits to a 200 x 150 panel; the floor does no fitting.
        QFont font;
        font.setPointSize(15);
        titleLabel->setFont(font);
        font.setPointSize(30);
        countdownLabel->setFont(font);

        auto *layout = new QVBoxLayout(this);
        layout->addStretch();
        layout->addWidget(titleLabel);
        layout->addWidget(countdownLabel);
        layout->addStretch();
        layout->setContentsMargins(5, 5, 5, 5);

        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [=] {
            titleLabel->setText(title);
            countdownLabel->setText(countdownText((eventTime - QDateTime::currentMSecsSinceEpoch()) / 1000));
        });
        timer->start(100);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(238, 238, 238, 153));
        painter.setPen(QColor(119, 119, 119, 187));
        painter.drawRoundedRect(QRectF(rect()), 10.0, 10.0);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        qWarning("usage: bench_floor <event time in Unix ms> <title>");
        return 2;
    }
    Panel panel(args.at(1).toLongLong(), args.at(2));
    panel.setGeometry(100, 100, 200, 150);
    panel.show();
    return app.exec();
}
