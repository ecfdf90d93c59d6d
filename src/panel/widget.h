#pragma once

#include "clockjump.h"

#include <QFont>
#include <QJsonDocument>
#include <QString>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QWidget>

class CalendarConversion;
class CalendarSubscription;
struct HttpValidators;
class NonBlockingLabel;
class QAction;
class QNetworkAccessManager;
class QSettings;
class QTimer;
class QVBoxLayout;
class ScheduleDownload;

// The panel: the one window of the program. It owns everything else and holds all state.
class Widget : public QWidget
{
    Q_OBJECT

public:
    explicit Widget(QWidget *parent = nullptr);

    // A named panel's tray tooltip starts with its name, to tell it from the others.
    void setPanelName(const QString &name);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void updateTime();

private:
    void createTray();
    void loadSettings();
    void saveSettings();
    void embedInDesktop();
    void onPinTriggered();
    int fitPointSize(const QString &text, const QSize &box, int minSize, int maxSize) const;
    int fitCountdownLine();
    void fitTitleLine(int countdownPointSize);
    void setLineText(NonBlockingLabel *label, const QString &text);
    void showLineText(NonBlockingLabel *label, const QString &text);
    void showTitle();
    void showLinesInTray();
    void exposeToAssistiveTechnology();
    void tellTitle(const QString &title);
    void tellTimeLeft(const QString &words);
    void openMenu(const QPoint &globalPos);
    void onTrayActivated(QSystemTrayIcon::ActivationReason reason);
    QUrl fetchUrl() const;

    QFont titleFont;
    QFont countdownFont;
    qreal paintedScale = 0; // the device pixel ratio of the last paint
    NonBlockingLabel *titleLabel;
    NonBlockingLabel *countdownLabel;
    QString panelName;
    QString title; // as the schedule gives it; the title line shows it on one line, cut to the screen
    QTimer *tickTimer = nullptr;
    QVBoxLayout *mainLayout;
    QAction *onlineAction;
    QSettings *settings;
    QAction *pinAction;
    QNetworkAccessManager *networkManager;
    bool started = false;
    QJsonDocument schedule;
    bool loaded = false;
    bool loadFailed = false;
    QString scheduleUrl;
    bool refetched = false;
    ClockJumpWatch clockWatch;
    QSystemTrayIcon *trayIcon;
    // Whether a tray shows the icon, whose menu can bring a hidden panel back; tests stand in for the desktop.
    bool (*trayAvailable)() = &QSystemTrayIcon::isSystemTrayAvailable;
    bool hidesWhenIdle = true;
    ScheduleDownload *scheduleDownload; // the bounded transfer of every download, a child of networkManager
    CalendarConversion *calendarConversion; // a downloaded calendar becomes a schedule in a child process
    CalendarSubscription *subscription; // a calendar from the address is fetched again on its own interval

    friend void loadSchedule(Widget *widget, int attempt);
    friend bool finishAttempt(Widget *widget, int attempt, const QByteArray &body, bool received);
    friend void convertCalendar(Widget *widget, int attempt, const QByteArray &calendar,
                                const HttpValidators &validators);
    friend bool acceptRefreshedSchedule(Widget *widget, const QByteArray &schedule);
    friend class WidgetProbe; // tests reach private state through this
};

// Brings a fresh schedule into the widget: downloads it (attempts 0 and 1) or reads the local copy.
void loadSchedule(Widget *widget, int attempt);
// A refreshed schedule replaces the schedule and its offline copy, unless a load runs or the panel went offline.
bool acceptRefreshedSchedule(Widget *widget, const QByteArray &schedule);
