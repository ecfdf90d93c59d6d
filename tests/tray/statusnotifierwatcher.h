#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QtTest>

#include <memory>

// A tray host on the session bus as far as Qt's tray item can tell: the tests' own StatusNotifierWatcher
// (statusnotifierwatcher.py, whose path the suite defines as WATCHER_SCRIPT). Fails the test if it does not
// come up.
inline void startStatusNotifierWatcher(std::unique_ptr<QProcess> &watcher)
{
    watcher = std::make_unique<QProcess>();
    watcher->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    watcher->start(QStringLiteral(WATCHER_SCRIPT), {});
    QVERIFY(watcher->waitForStarted());
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += watcher->readAllStandardOutput()).contains("ready"), 10000);
}

// A property of an object on the session bus; invalid when it cannot be read.
inline QVariant dbusProperty(const QString &service, const QString &path, const QString &interface,
                             const QString &name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << interface << name;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

// The items registered with the watcher, each as "<bus name>/<object path>".
inline QStringList registeredStatusNotifierItems()
{
    return dbusProperty(QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
                        QStringLiteral("org.kde.StatusNotifierWatcher"),
                        QStringLiteral("RegisteredStatusNotifierItems"))
        .toStringList();
}

// The title of an item's ToolTip, (icon name, icon pixmaps, title, text): the panel's lines.
inline QString statusNotifierToolTipTitle(const QString &service, const QString &path)
{
    const QDBusArgument toolTip =
        dbusProperty(service, path, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("ToolTip"))
            .value<QDBusArgument>();
    QString iconName, title, text;
    toolTip.beginStructure();
    toolTip >> iconName;
    toolTip.beginArray();
    while (!toolTip.atEnd()) {
        int width = 0, height = 0;
        QByteArray pixels;
        toolTip.beginStructure();
        toolTip >> width >> height >> pixels;
        toolTip.endStructure();
    }
    toolTip.endArray();
    toolTip >> title >> text;
    toolTip.endStructure();
    return title;
}
