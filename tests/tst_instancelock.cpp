#include "app/instancelock.h"

#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

// The lock that keeps a second panel out of a directory, against the locks a panel that ended without its
// clean-up leaves behind. The suite's own program stands for the panel: a copy of it started with --hold-lock is
// another panel that holds the lock.
class TestInstanceLock : public QObject
{
    Q_OBJECT

private slots:
    void onlyAnotherPanelKeepsTheLock_data();
    void onlyAnotherPanelKeepsTheLock();
};

namespace {

const char holdOption[] = "--hold-lock";

// What QLockFile writes for this process: a lock that a panel of this program, with this process id, left behind.
QByteArray lockOfThisProcess()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("velmora.lock"));
    QLockFile lock(path);
    if (!lock.tryLock())
        return QByteArray();
    QFile file(path); // its holder lets others read it, on Windows too
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray withProcessId(const QByteArray &lock, qint64 pid)
{
    return QByteArray::number(pid) + lock.mid(lock.indexOf('\n'));
}

// A program other than the panel that waits for its standard input to end.
void startOtherProgram(QProcess *process)
{
#ifdef Q_OS_WIN
    process->start(QStringLiteral("cmd.exe"), {QStringLiteral("/q")});
#else
    process->start(QStringLiteral("cat"), QStringList());
#endif
}

} // namespace

void TestInstanceLock::onlyAnotherPanelKeepsTheLock_data()
{
    QTest::addColumn<QString>("holder");
    QTest::addColumn<bool>("taken");

    // Ids come back: under wine a panel ended by SIGTERM left its id to the next start.
    QTest::newRow("this process") << QStringLiteral("this process") << true;
    QTest::newRow("empty") << QStringLiteral("empty") << true; // ended between making the lock and writing it
    QTest::newRow("ended process") << QStringLiteral("ended process") << true;
    QTest::newRow("another program") << QStringLiteral("another program") << true;
    QTest::newRow("another panel") << QStringLiteral("another panel") << false;
}

void TestInstanceLock::onlyAnotherPanelKeepsTheLock()
{
    QFETCH(QString, holder);
    QFETCH(bool, taken);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("velmora.lock"));
    const QByteArray own = lockOfThisProcess();
    QVERIFY(own.startsWith(QByteArray::number(QCoreApplication::applicationPid()) + '\n'));

    QProcess other;
    QByteArray left;
    if (holder == QLatin1String("this process")) {
        left = own;
    } else if (holder == QLatin1String("empty")) {
        left = "";
    } else if (holder == QLatin1String("ended process") || holder == QLatin1String("another program")) {
        startOtherProgram(&other);
        QVERIFY2(other.waitForStarted(), qPrintable(other.errorString()));
        left = withProcessId(own, other.processId());
        if (holder == QLatin1String("ended process")) {
            other.closeWriteChannel();
            QVERIFY(other.waitForFinished());
        }
    } else {
        other.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(holdOption), path});
        QVERIFY2(other.waitForReadyRead(), qPrintable(other.errorString()));
        QCOMPARE(other.readLine().trimmed(), QByteArray("held"));
    }
    if (!left.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(left);
    }

    QLockFile lock(path);
    QCOMPARE(takeInstanceLock(&lock), taken);
    QCOMPARE(lock.isLocked(), taken);
    qint64 pid = 0;
    QVERIFY(lock.getLockInfo(&pid, nullptr, nullptr));
    QCOMPARE(pid, taken ? QCoreApplication::applicationPid() : other.processId());

    other.closeWriteChannel();
    QVERIFY(other.state() == QProcess::NotRunning || other.waitForFinished());
}

// With --hold-lock PATH, the program holds that lock until its standard input ends, as a running panel does.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], holdOption) == 0) {
        QLockFile lock(QString::fromLocal8Bit(argv[2]));
        if (!lock.tryLock())
            return 1;
        std::fputs("held\n", stdout);
        std::fflush(stdout);
        char byte = 0;
        while (std::fread(&byte, 1, 1, stdin) == 1) {
        }
        return 0;
    }
    TestInstanceLock test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_instancelock.moc"
