/*
 * Checks the command line in two ways. One data-driven test starts the built binary as a child
 * process for each row and compares its exit code and both output streams. The other calls
 * parseCommandLine inside the test process and starts nothing, so options meant for Qt can be
 * tried without opening a window.
 */
#include "app/commandline.h"

#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The answers that need no panel: the real binary, with no display in its environment, in a directory where
// another panel holds the lock. Were it to build the GUI or take the lock first, it would fail or say so.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void answersWithoutADisplay_data();
    void answersWithoutADisplay();
    void qtOptionsReachTheApplication_data();
    void qtOptionsReachTheApplication();
};

void TestCommandLine::answersWithoutADisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // a regular expression the whole of standard output must match
    QTest::addColumn<QString>("err"); // the same for standard error

    // Escaped because the version goes into a pattern, where a bare dot would match any character.
    const QString version = QRegularExpression::escape(QStringLiteral(VELMORA_VERSION));
    // A dot does not match a newline here, so (.*\n)* steps over whole lines until the one for
    // --version, which must be the last.
    QTest::newRow("--help") << QStringList{"--help"} << 0
                            << QStringLiteral("Usage: \\S*velmora \\[options\\]\n(.*\n)*  -v, --version .*\n")
                            << QString();
    QTest::newRow("-h") << QStringList{"-h"} << 0 << QStringLiteral("Usage: (.*\n)+") << QString();
    QTest::newRow("--version") << QStringList{"--version"} << 0 << QStringLiteral("velmora %1\n").arg(version)
                               << QString();
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << QString()
                                    << QStringLiteral("velmora: Unknown option 'frobnicate'\\. [^\n]*\n");
    QTest::newRow("stray argument") << QStringList{"time.json"} << 2 << QString()
                                    << QStringLiteral("velmora: Unexpected argument 'time.json'\\. [^\n]*\n");
    QTest::newRow("empty address") << QStringList{"--url", ""} << 2 << QString()
                                   << QStringLiteral("velmora: The address given with --url is empty\\. [^\n]*\n");
    QTest::newRow("Qt option without its value") << QStringList{"-platform"} << 2 << QString()
                                                  << QStringLiteral("velmora: Missing value [^\n]*\n");
}

void TestCommandLine::answersWithoutADisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QTemporaryDir dir;
    // Declared after the directory, so it is destroyed first and the lock is released before the
    // directory is removed.
    QLockFile otherPanel(dir.filePath(QStringLiteral("velmora.lock")));
    QVERIFY(otherPanel.tryLock());

    QProcess velmora;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too: a value such as offscreen, set for the test run, would let a GUI
    // start with no display.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    velmora.setProcessEnvironment(environment);
    velmora.setWorkingDirectory(dir.path());
    velmora.start(QStringLiteral(VELMORA_BINARY), arguments);
    // Also false when the binary cannot be started, or is still running after ten seconds.
    QVERIFY(velmora.waitForFinished(10000));

    const QString stdOut = QString::fromLocal8Bit(velmora.readAllStandardOutput());
    const QString stdErr = QString::fromLocal8Bit(velmora.readAllStandardError());
    // Comes before the exit code, which means nothing after a crash.
    QCOMPARE(velmora.exitStatus(), QProcess::NormalExit);
    QCOMPARE(velmora.exitCode(), exitCode);
    // The anchored pattern must cover the whole stream, so an empty one in a row demands that
    // nothing was printed.
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(out)).match(stdOut).hasMatch(),
             qPrintable(stdOut));
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(err)).match(stdErr).hasMatch(),
             qPrintable(stdErr));
    // The lock is still held here, so its file is expected; any other file listed was left by the
    // child.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"velmora.lock"});
}

void TestCommandLine::qtOptionsReachTheApplication_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("none") << QStringList{};
    QTest::newRow("platform") << QStringList{"-platform", "xcb"};
    // What a session manager restarts the panel with.
    QTest::newRow("session") << QStringList{"-session", "10c0ffee0000171230480000001234"};
    QTest::newRow("style and reverse") << QStringList{"-style", "Fusion", "-reverse"};
}

void TestCommandLine::qtOptionsReachTheApplication()
{
    QFETCH(QStringList, arguments);
    // The program name goes first, as in argv, so the row's arguments start at index 1.
    const CommandLine commandLine = parseCommandLine(QStringList{"velmora"} + arguments);
    QCOMPARE(commandLine.action, CommandLine::Run);
    QVERIFY(commandLine.error.isEmpty());
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
