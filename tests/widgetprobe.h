#pragma once

#include "schedule/calendarconversion.h"
#include "schedule/calendarsubscription.h"
#include "panel/nonblockinglabel.h"
#include "schedule/scheduledownload.h"
#include "panel/widget.h"

#include <QAction>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

// The tests' window into a Widget's private state; Widget names this class its friend.
class WidgetProbe
{
public:
    explicit WidgetProbe(Widget &widget) : w(widget) {}

    QFont &titleFont() { return w.titleFont; }
    QFont &countdownFont() { return w.countdownFont; }
    NonBlockingLabel *titleLabel() { return w.titleLabel; }
    NonBlockingLabel *countdownLabel() { return w.countdownLabel; }
    QTimer *tickTimer() { return w.tickTimer; }
    QVBoxLayout *mainLayout() { return w.mainLayout; }
    QAction *onlineAction() { return w.onlineAction; }
    QSettings *settings() { return w.settings; }
    QAction *pinAction() { return w.pinAction; }
    QNetworkAccessManager *networkManager() { return w.networkManager; }
    bool &started() { return w.started; }
    QJsonDocument &schedule() { return w.schedule; }
    bool &loaded() { return w.loaded; }
    bool &loadFailed() { return w.loadFailed; }
    QString &scheduleUrl() { return w.scheduleUrl; }
    bool &refetched() { return w.refetched; }
    ScheduleDownload *scheduleDownload() { return w.scheduleDownload; }
    CalendarConversion *calendarConversion() { return w.calendarConversion; }
    CalendarSubscription *subscription() { return w.subscription; }

    // Stands in for the desktop: whether a tray shows the panel's icon, so that a hidden panel can come back.
    void setTrayAvailable(bool available)
    {
        w.trayAvailable = available ? +[] { return true; } : +[] { return false; };
    }

    // Points the panel at a schedule server with "联网" checked.
    void downloadFrom(const QString &url)
    {
        w.onlineAction->setChecked(true);
        w.scheduleUrl = url;
    }

    // The tray's "刷新", which the Widget keeps no member for.
    QAction *refreshAction()
    {
        const auto actions = w.findChildren<QAction *>();
        for (QAction *action : actions) {
            if (action->text() == QStringLiteral("刷新"))
                return action;
        }
        return nullptr;
    }

    void updateTime() { w.updateTime(); }
    void loadSettings() { w.loadSettings(); }
    void saveSettings() { w.saveSettings(); }
    void embedInDesktop() { w.embedInDesktop(); }
    void onPinTriggered() { w.onPinTriggered(); }
    int fitPointSize(const QString &text, const QSize &box, int minSize, int maxSize) const
    {
        return w.fitPointSize(text, box, minSize, maxSize);
    }
    void setLineText(NonBlockingLabel *label, const QString &text) { w.setLineText(label, text); }

private:
    Widget &w;
};
