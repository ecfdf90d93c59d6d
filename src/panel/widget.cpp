#include "widget.h"

#include "schedule/calendarconversion.h"
#include "schedule/calendarsubscription.h"
#include "nonblockinglabel.h"
#include "schedule/schedulefilewatcher.h"
#include "schedule/scheduledownload.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPixmap>
#include <QSettings>
#include <QSpacerItem>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

// A stalled server must not hold a load (and with it "加载中") forever; a timed-out reply is a failed one.
static QNetworkAccessManager *newTransferManager(QObject *parent)
{
    auto *manager = new QNetworkAccessManager(parent);
    manager->setTransferTimeout(QNetworkRequest::DefaultTransferTimeoutConstant);
    return manager;
}

Widget::Widget(QWidget *parent)
    : QWidget(parent)
{
    networkManager = newTransferManager(this);
    scheduleDownload = new ScheduleDownload(networkManager);
    calendarConversion = new CalendarConversion(this);
    settings = new QSettings(QStringLiteral("velmora-config.ini"), QSettings::IniFormat);

    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    // The keyboard reaches the menu once a click has given the panel focus; it takes none as it appears.
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    setAttribute(Qt::WA_TranslucentBackground, true);

    titleLabel = new NonBlockingLabel(this);
    titleLabel->setText(QString());
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setMinPointSize(12);

    countdownLabel = new NonBlockingLabel(this);
    countdownLabel->setAlignment(Qt::AlignCenter);
    countdownLabel->setText(QStringLiteral("..."));
    countdownLabel->setMinPointSize(24);

    // The two expanding spacers share the free height, keeping the pair of lines vertically centred.
    auto *topSpacer = new QSpacerItem(0, 0, QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto *bottomSpacer = new QSpacerItem(0, 0, QSizePolicy::Preferred, QSizePolicy::Expanding);

    mainLayout = new QVBoxLayout(this);
    mainLayout->addSpacerItem(topSpacer);
    mainLayout->addWidget(titleLabel);
    mainLayout->addWidget(countdownLabel);
    mainLayout->addSpacerItem(bottomSpacer);
    mainLayout->addSpacing(1);
    mainLayout->setContentsMargins(5, 5, 5, 5);

    createTray();
    exposeToAssistiveTechnology();

    // A calendar's refresh waits while a load runs and while the panel is offline.
    // A manager of its own: a download drops its manager's connections as it starts, which would cut the other's.
    subscription = new CalendarSubscription(newTransferManager(this), this);
    subscription->setReadyCheck([this] { return onlineAction->isChecked() && (loaded || loadFailed); });
    connect(subscription, &CalendarSubscription::converted, this,
            [this](const QByteArray &converted, const QByteArray &calendar, const HttpValidators &validators) {
                if (acceptRefreshedSchedule(this, converted))
                    subscription->follow(fetchUrl(), calendar, validators);
            });

    // Offline the local copy is the schedule: a hand edit, or a fresh conversion renamed over it, shows at once. A
    // change seen while a download still runs is not lost: that load, ending offline, reads the copy.
    auto *localCopyWatcher = new ScheduleFileWatcher(QStringLiteral("time.json"), this);
    connect(localCopyWatcher, &ScheduleFileWatcher::changed, this, [this] {
        if (!onlineAction->isChecked())
            loadSchedule(this, 0);
    });
}

// Trays draw the icon a few dozen pixels wide (16-64 on Windows at 100-400 %, on X11 and desktop shells), so the
// icon keeps the picture at 128 pixels, reduced from there to the size each tray asks for, instead of the
// 512-pixel decode, which would hold 1 MiB for the life of the program. With the format named and no guessing,
// Qt's own PNG reader reads the picture without loading every image-format plugin first.
static QIcon trayPicture()
{
    QImageReader reader(QStringLiteral(":/images/tray.png"), "png");
    reader.setAutoDetectImageFormat(false);
    return QIcon(QPixmap::fromImage(reader.read().scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void Widget::createTray()
{
    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setIcon(trayPicture());

    auto *trayMenu = new QMenu(this);

    pinAction = new QAction(QStringLiteral("置顶"), this);
    pinAction->setCheckable(true);
    auto *quitAction = new QAction(QStringLiteral("退出"), this);
    auto *refreshAction = new QAction(QStringLiteral("刷新"), this);
    onlineAction = new QAction(QStringLiteral("联网"), this);
    onlineAction->setCheckable(true);

    trayMenu->addAction(onlineAction);
    trayMenu->addAction(refreshAction);
    trayMenu->addSeparator();
    trayMenu->addAction(pinAction);
    trayMenu->addAction(quitAction);

    trayIcon->setContextMenu(trayMenu);
    trayIcon->setVisible(true);
    showLinesInTray();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        std::fputs("velmora: no system tray here; right-click the panel for its menu\n", stderr);

    // Bound to triggered, never toggled: a check mark set from code must run no handler.
    connect(quitAction, &QAction::triggered, this, &QWidget::close);
    connect(pinAction, &QAction::triggered, this, [this] { onPinTriggered(); });
    connect(refreshAction, &QAction::triggered, this, [this] { loadSchedule(this, 0); });
    connect(trayIcon, &QSystemTrayIcon::activated, this, &Widget::onTrayActivated);
}

void Widget::showEvent(QShowEvent *)
{
    // loadSettings changes window flags and shows the panel again; those nested shows must do nothing.
    if (started)
        return;
    started = true;

    loadSettings();

    tickTimer = new QTimer(this);
    connect(tickTimer, SIGNAL(timeout()), this, SLOT(updateTime()));
    tickTimer->start(100);
}

void Widget::closeEvent(QCloseEvent *)
{
    show(); // a hidden (idle) panel must be visible while its geometry is saved
    saveSettings();
    settings->deleteLater();
    networkManager->deleteLater();
    QCoreApplication::quit();
}
