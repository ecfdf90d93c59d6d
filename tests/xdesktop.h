#pragma once

#include <QList>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// A private X desktop read from outside: helper programs (xdotool, xwininfo, import) run to their end, and the
// window tree as xwininfo prints it.

// The program's standard output, or nothing when it did not finish in time.
inline QByteArray runTool(const QString &program, const QStringList &arguments, int timeout = 10000)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeout) || process.exitStatus() != QProcess::NormalExit) {
        qWarning("%s %s did not finish", qPrintable(program), qPrintable(arguments.join(u' ')));
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    return process.readAllStandardOutput();
}

struct XTreeWindow
{
    QString id;
    QString windowClass; // as xwininfo prints it: "name" "class"
    QRect rect; // absolute
    bool inTray = false; // somewhere below trayer's windows: an icon it swallowed
};

// Every window of the tree that has a class.
inline QList<XTreeWindow> xWindowTree()
{
    // xwininfo -tree lines look like:  0x800006 "velmora": ("velmora" "velmora")  22x30+0+0  +1897+1
    static const QRegularExpression treeLine(QStringLiteral(
        R"(^(\s*)(0x[0-9a-f]+) .*: \((.*)\)\s+(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+?(-?\d+)\+?(-?\d+)\s*$)"));
    QList<XTreeWindow> found;
    QList<int> trayDepths; // indentation of trayer's windows above the current line
    const QList<QByteArray> lines =
        runTool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}).split('\n');
    for (const QByteArray &raw : lines) {
        const QRegularExpressionMatch match = treeLine.match(QString::fromUtf8(raw));
        if (!match.hasMatch())
            continue;
        const int depth = int(match.capturedLength(1));
        while (!trayDepths.isEmpty() && trayDepths.last() >= depth)
            trayDepths.removeLast();
        const QString windowClass = match.captured(3);
        const bool inTray = !trayDepths.isEmpty();
        if (windowClass.contains(QLatin1String("\"trayer\"")))
            trayDepths.append(depth);
        found.append({match.captured(2), windowClass,
                      QRect(match.captured(6).toInt(), match.captured(7).toInt(), match.captured(4).toInt(),
                            match.captured(5).toInt()),
                      inTray});
    }
    return found;
}
