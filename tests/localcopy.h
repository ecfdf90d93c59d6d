#pragma once

#include <QFile>
#include <QtTest>

// The panel's offline copy, "time.json" in the working directory, as the loading suites write and compare it.

// Writes the copy in place (truncating), as a person's editor or an earlier download left it.
inline void writeLocalCopy(const QByteArray &bytes)
{
    QFile file(QStringLiteral("time.json"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The copy's bytes; a null array when there is no file, an empty one for an empty file.
inline QByteArray localCopy()
{
    QFile file(QStringLiteral("time.json"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QByteArray("") + file.readAll();
}
