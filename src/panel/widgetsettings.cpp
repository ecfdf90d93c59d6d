#include "widget.h"

#include "screenfollower.h"
#include "settingsaddress.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QSettings>

#include <cstdio>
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

    settings->beginGroup(QStringLiteral("window"));
    const int w = restoredNumber(settings->value(QStringLiteral("w"), storedNumber(200)));
    const int h = restoredNumber(settings->value(QStringLiteral("h"), storedNumber(150)));
    const bool pin = settings->value(QStringLiteral("pin"), false).toBool();
    settings->endGroup();

    settings->beginGroup(QStringLiteral("time"));
    const bool online = settings->value(QStringLiteral("online"), true).toBool();
    scheduleUrl = storedAddress(settings->fileName(), settings->value(QStringLiteral("url"), builtInUrl).toString());
    settings->endGroup();

    pinAction->setChecked(pin);
    onlineAction->setChecked(online);
    onPinTriggered(); // the same steps as choosing "置顶" in the tray, for the restored check mark

    // From here on the panel is never larger than the free area of its screen: a hand-edited giant size would
    // otherwise put most of it out of reach, or ask for a backing store that cannot be allocated.
    auto *follower = new ScreenFollower(this);
    connect(follower, &ScreenFollower::boundsChanged, this, [this] { showTitle(); });
    resize(QSize(w, h));

    // The default place is measured with the width the panel has now, its minimum and maximum applied, so
    // that a wide panel is not pushed past the right edge.
    const QPoint fallback = defaultPosition(screen()->availableGeometry(), width());
    settings->beginGroup(QStringLiteral("window"));
    const int x = restoredNumber(settings->value(QStringLiteral("x"), storedNumber(fallback.x())));
    const int y = restoredNumber(settings->value(QStringLiteral("y"), storedNumber(fallback.y())));
    settings->endGroup();
    move(QPoint(x, y));

    // A panel saved on a monitor that has since been unplugged would come back out of reach, with no
    // taskbar entry to fetch it from. Partly visible panels stay exactly where they were put.
    if (!meetsSomeScreen(geometry()))
        move(fallback);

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
    // Otherwise a settings file the user may not write (a read-only copy) would lose every run's changes silently.
    if (settings->status() == QSettings::AccessError) {
        const QString file = QDir::toNativeSeparators(QFileInfo(settings->fileName()).absoluteFilePath());
        std::fprintf(stderr, "velmora: the settings could not be saved to %s\n", qPrintable(file));
        std::fflush(stderr);
    }
}
