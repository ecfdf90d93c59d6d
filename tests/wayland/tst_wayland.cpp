#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The real velmora binary in a Wayland session (see session.sh): which Qt platform it runs on, and, on XWayland,
// whether its window is where it was left and in its mode. WAYLAND_COMPOSITOR names the compositor: weston's
// X window manager places and stacks X windows by itself, so there only the platform is checked.
class TestWayland : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void platformOfThePanel_data();
    void platformOfThePanel();

private:
    static QByteArray run(const QString &program, const QStringList &arguments);
    QString loadedPlatformPlugin() const;
    QStringList xWindowsOfThePanel() const;

    std::unique_ptr<QTemporaryDir> directory;
    std::unique_ptr<QProcess> panel;
};

void TestWayland::init()
{
    directory = std::make_unique<QTemporaryDir>();
    QVERIFY(directory->isValid());
    panel = std::make_unique<QProcess>();
    panel->setWorkingDirectory(directory->path());
    panel->setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

void TestWayland::cleanup()
{
    if (panel->state() != QProcess::NotRunning) {
        panel->terminate();
        if (!panel->waitForFinished(5000))
            panel->kill();
        panel->waitForFinished(5000);
    }
    panel.reset();
    directory.reset();
}

QByteArray TestWayland::run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000))
        return {};
    return process.readAllStandardOutput();
}

// The platform plugin the panel process has loaded, read from its memory map: the program says nothing about it.
QString TestWayland::loadedPlatformPlugin() const
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(panel->processId()));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    const QRegularExpression plugin(QStringLiteral("/platforms/libq(xcb|wayland)[^/\\s]*\\.so"));
    const QRegularExpressionMatch match = plugin.match(QString::fromLocal8Bit(maps.readAll()));
    return match.hasMatch() ? match.captured(1) : QString();
}

// The panel's mapped X windows on XWayland, found by the process id that Qt puts on them.
QStringList TestWayland::xWindowsOfThePanel() const
{
    QStringList viewable;
    const QStringList ids = QString::fromLatin1(run(QStringLiteral("xdotool"),
                                                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                     QStringLiteral("--pid"), QString::number(panel->processId())}))
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        if (run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}).contains("IsViewable"))
            viewable << id;
    }
    return viewable;
}

void TestWayland::platformOfThePanel_data()
{
    QTest::addColumn<QString>("platformVariable"); // "-" leaves QT_QPA_PLATFORM unset
    QTest::addColumn<bool>("xwayland");
    QTest::addColumn<bool>("pin");
    QTest::addColumn<QString>("plugin");

    QTest::newRow("session default, pinned") << QStringLiteral("-") << true << true << QStringLiteral("xcb");
    QTest::newRow("session default, embedded") << QStringLiteral("-") << true << false << QStringLiteral("xcb");
    QTest::newRow("explicit wayland wins") << QStringLiteral("wayland") << true << true << QStringLiteral("wayland");
    QTest::newRow("no XWayland") << QStringLiteral("-") << false << true << QStringLiteral("wayland");
}

void TestWayland::platformOfThePanel()
{
    QFETCH(QString, platformVariable);
    QFETCH(bool, xwayland);
    QFETCH(bool, pin);
    QFETCH(QString, plugin);
    const QRect stored(300, 200, 320, 160);

    QFile config(directory->filePath(QStringLiteral("velmora-config.ini")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("[window]\nx=%1\ny=%2\nw=%3\nh=%4\npin=%5\n[time]\nonline=false\n")
                     .arg(stored.x())
                     .arg(stored.y())
                     .arg(stored.width())
                     .arg(stored.height())
                     .arg(pin ? QStringLiteral("true") : QStringLiteral("false"))
                     .toLatin1());
    config.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QVERIFY(!environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty());
    QVERIFY(!environment.value(QStringLiteral("DISPLAY")).isEmpty());
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (platformVariable != QLatin1String("-"))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platformVariable);
    if (!xwayland)
        environment.remove(QStringLiteral("DISPLAY"));
    panel->setProcessEnvironment(environment);
    panel->start(QStringLiteral(VELMORA_BINARY), {});
    QVERIFY(panel->waitForStarted());

    QTRY_COMPARE_WITH_TIMEOUT(loadedPlatformPlugin(), plugin, 15000);
    if (plugin == QLatin1String("wayland")) {
        // A native Wayland panel runs on: shown, ticking, and no X window of its own anywhere.
        QTest::qWait(1000);
        QCOMPARE(panel->state(), QProcess::Running);
        if (xwayland)
            QVERIFY(xWindowsOfThePanel().isEmpty());
        return;
    }

    QStringList windows;
    QTRY_VERIFY_WITH_TIMEOUT(!(windows = xWindowsOfThePanel()).isEmpty(), 15000);
    QCOMPARE(windows.size(), 1);
    const QString window = windows.first();
    const QByteArray windowClass = run(QStringLiteral("xprop"), {QStringLiteral("-id"), window,
                                                                 QStringLiteral("WM_CLASS")});
    QVERIFY2(windowClass.contains("\"velmora\", \"velmora\""), windowClass.constData());
    if (qEnvironmentVariable("WAYLAND_COMPOSITOR") == QLatin1String("weston"))
        return;

    const auto geometry = [&] {
        const QString info = QString::fromLatin1(run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}));
        const auto number = [&](const char *label) {
            const QRegularExpression line(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(label)));
            return line.match(info).captured(1).toInt();
        };
        return QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                     number("Height"));
    };
    QTRY_COMPARE_WITH_TIMEOUT(geometry(), stored, 10000);
    const QByteArray state = pin ? "_NET_WM_STATE_ABOVE" : "_NET_WM_STATE_BELOW";
    QTRY_VERIFY_WITH_TIMEOUT(run(QStringLiteral("xprop"), {QStringLiteral("-id"), window,
                                                           QStringLiteral("_NET_WM_STATE")})
                                 .contains(state),
                             10000);
}

QTEST_GUILESS_MAIN(TestWayland)
#include "tst_wayland.moc"
