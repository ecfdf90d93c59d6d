#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The real binary started in a Wayland session whose compositor takes the connection and never answers (frozen,
// or its socket held by a hung process): a local socket that the suite listens on and never reads. With an X
// server that answers (see with-display.sh) the panel runs there; without one, or with Wayland chosen by the
// user, it says why in one line and exits. Either way it never waits for good, nor keeps the lock.
class TestSilentCompositor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void runsOnX11WhereAnXServerAnswers();
    void givesUpInOneLine_data();
    void givesUpInOneLine();

private:
    void start(const QStringList &removed, const QStringList &added = {});

    std::unique_ptr<QTemporaryDir> runtime; // XDG_RUNTIME_DIR, with the silent socket
    std::unique_ptr<QTemporaryDir> directory; // the panel's working directory
    std::unique_ptr<QLocalServer> compositor;
    std::unique_ptr<QProcess> panel;
};

namespace {

constexpr int timeout = 20000;
const QString socketName = QStringLiteral("wayland-silent");

QStringList visibleWindowsOf(qint64 pid)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                   QString::number(pid)});
    xdotool.waitForFinished(timeout);
    return QString::fromLatin1(xdotool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

void TestSilentCompositor::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "run through tests/with-display.sh");
#ifndef VELMORA_LAYER_SHELL
    QSKIP("built without the layer shell: the panel does not ask the compositor before Qt does");
#endif
}

void TestSilentCompositor::init()
{
    runtime = std::make_unique<QTemporaryDir>();
    directory = std::make_unique<QTemporaryDir>();
    compositor = std::make_unique<QLocalServer>();
    QVERIFY(compositor->listen(runtime->filePath(socketName)));
}

void TestSilentCompositor::cleanup()
{
    if (panel && panel->state() != QProcess::NotRunning) {
        panel->kill();
        panel->waitForFinished(timeout);
    }
    panel.reset();
    compositor.reset();
    directory.reset();
    runtime.reset();
}

// The session's environment, less `removed` and plus `added` (NAME=value each), as a desktop starts programs.
void TestSilentCompositor::start(const QStringList &removed, const QStringList &added)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM")); // the suite's own, xcb
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime->path());
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), socketName);
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("default.debug=false"));
    for (const QString &name : removed)
        environment.remove(name);
    for (const QString &setting : added)
        environment.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    panel = std::make_unique<QProcess>();
    panel->setProcessEnvironment(environment);
    panel->setWorkingDirectory(directory->path());
    panel->start(QStringLiteral(VELMORA_BINARY), {});
    QVERIFY2(panel->waitForStarted(timeout), qPrintable(panel->errorString()));
}

void TestSilentCompositor::runsOnX11WhereAnXServerAnswers()
{
    start({});
    const qint64 pid = panel->processId();
    QVERIFY2(QTest::qWaitFor([pid] { return !visibleWindowsOf(pid).isEmpty(); }, timeout),
             panel->readAllStandardError().constData());
    QCOMPARE(panel->state(), QProcess::Running);

    // The running panel holds the lock: a second start in its directory says so, as anywhere else.
    QProcess second;
    second.setProcessEnvironment(panel->processEnvironment());
    second.setWorkingDirectory(directory->path());
    second.start(QStringLiteral(VELMORA_BINARY), {});
    QVERIFY(second.waitForFinished(timeout));
    QVERIFY2(second.readAllStandardError().contains("already runs"), "the first panel holds no lock");
}

void TestSilentCompositor::givesUpInOneLine_data()
{
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("added");

    QTest::newRow("no X server") << QStringList{QStringLiteral("DISPLAY")} << QStringList();
    QTest::newRow("an X server that is gone")
        << QStringList() << QStringList{QStringLiteral("DISPLAY=:%1").arg(0x7ffe)};
    QTest::newRow("Wayland chosen") << QStringList() << QStringList{QStringLiteral("QT_QPA_PLATFORM=wayland")};
}

void TestSilentCompositor::givesUpInOneLine()
{
    QFETCH(QStringList, removed);
    QFETCH(QStringList, added);

    start(removed, added);
    QVERIFY2(panel->waitForFinished(timeout), "the panel still waits for the compositor");
    QCOMPARE(panel->exitStatus(), QProcess::NormalExit);
    QVERIFY(panel->exitCode() != 0);
    const QByteArray errors = panel->readAllStandardError();
    QCOMPARE(errors.count('\n'), 1);
    QVERIFY2(errors.startsWith("velmora: ") && errors.contains(socketName.toLatin1()), errors.constData());

    // Nothing keeps the next start out.
    QVERIFY(!QFile::exists(directory->filePath(QStringLiteral("velmora.lock"))));
}

QTEST_GUILESS_MAIN(TestSilentCompositor)
#include "tst_silentcompositor.moc"
