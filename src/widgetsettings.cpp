#include "widget.h"

#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QSettings>

#include <cstdlib>
#include <functional>

namespace {

// No one serves a schedule for us by default: ".invalid" never resolves, so a fresh install contacts no
// stranger's server until the user points "url" at their own host.
const QString builtInUrl = QStringLiteral("https://schedule.velmora.invalid/time.json");

// The file keeps coordinates as unsigned 32-bit numbers; the same bits are the signed value Qt uses.
QVariant storedNumber(int value)
{
    return QVariant(static_cast<uint>(value));
}

int restoredNumber(const QVariant &value)
{
    return static_cast<int>(value.toUInt());
}

bool onSomeScreen(const QRect &geometry)
{
    const auto screens = QGuiApplication::screens();
    for (const QScreen *screen : screens) {
        if (screen->availableGeometry().intersects(geometry))
            return true;
    }
    return false;
}

QSize desktopSize()
{
    QRect desktop;
    const auto screens = QGuiApplication::screens();
    for (const QScreen *screen : screens)
        desktop |= screen->geometry();
    return desktop.size();
}

// Saves the settings when the application quits, or the desktop session ends, without going through
// "退出": a logout must not lose the run's moves and mode changes. The close that "退出" makes saves on
// its own and releases the settings, so once the panel has been closed this saves nothing more.
class QuitSaver : public QObject
{
public:
    QuitSaver(QWidget *panel, std::function<void()> save) : QObject(panel)
    {
        panel->installEventFilter(this);
        connect(qApp, &QCoreApplication::aboutToQuit, this, save);
#ifndef QT_NO_SESSIONMANAGER
        connect(qGuiApp, &QGuiApplication::commitDataRequest, this, save);
#endif
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            disconnect(qApp, nullptr, this, nullptr);
        return false;
    }
};

} // namespace

void Widget::loadSettings()
{
    settings->sync();

    // The default spot hangs off the top right of the panel's screen, measured with the width Qt gave the
    // panel at its first show (the stored size is not applied yet).
    const QRect available = screen()->availableGeometry();
    const int defaultX = std::abs(available.right() - width() - 150);
    const int defaultY = std::abs(available.top() + 150);

    settings->beginGroup(QStringLiteral("window"));
    const int x = restoredNumber(settings->value(QStringLiteral("x"), storedNumber(defaultX)));
    const int y = restoredNumber(settings->value(QStringLiteral("y"), storedNumber(defaultY)));
    const int w = restoredNumber(settings->value(QStringLiteral("w"), storedNumber(200)));
    const int h = restoredNumber(settings->value(QStringLiteral("h"), storedNumber(150)));
    const bool pin = settings->value(QStringLiteral("pin"), false).toBool();
    settings->endGroup();

    settings->beginGroup(QStringLiteral("time"));
    const bool online = settings->value(QStringLiteral("online"), true).toBool();
    scheduleUrl = settings->value(QStringLiteral("url"), builtInUrl).toString();
    settings->endGroup();

    pinAction->setChecked(pin);
    onlineAction->setChecked(online);
    onPinTriggered(); // the same steps as choosing "置顶" in the tray, for the restored check mark

    move(QPoint(x, y));
    // A hand-edited giant size would ask for a backing store that cannot be allocated.
    resize(QSize(w, h).boundedTo(desktopSize()));

    // A panel saved on a monitor that has since been unplugged would come back out of reach, with no
    // taskbar entry to fetch it from. Partly visible panels stay exactly where they were put.
    if (!onSomeScreen(geometry()))
        move(QPoint(defaultX, defaultY));

    new QuitSaver(this, [this] { saveSettings(); });
}

void Widget::saveSettings()
{
    const QRect rect = geometry();

    settings->beginGroup(QStringLiteral("window"));
    settings->setValue(QStringLiteral("x"), storedNumber(rect.x()));
    settings->setValue(QStringLiteral("y"), storedNumber(rect.y()));
    settings->setValue(QStringLiteral("w"), storedNumber(rect.width()));
    settings->setValue(QStringLiteral("h"), storedNumber(rect.height()));
    settings->setValue(QStringLiteral("pin"), pinAction->isChecked());
    settings->endGroup();

    settings->beginGroup(QStringLiteral("time"));
    settings->setValue(QStringLiteral("online"), onlineAction->isChecked());
    settings->setValue(QStringLiteral("url"), scheduleUrl);
    settings->endGroup();

    settings->sync();
}
