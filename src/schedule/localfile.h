#pragma once

#include <QByteArray>
#include <QString>

class QFile;
class QIODevice;

enum class FileRead {
    Read, // the whole file, within the limit
    NotOpened, // missing, unreadable, or no regular file (a FIFO, a device, a directory)
    TooLarge, // past the limit; no more than a byte past it was read
};

// The bytes of a regular file of at most maxBytes. The open cannot block: a FIFO by that name is refused, not
// waited on.
FileRead readRegularFile(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *error = nullptr);

// The rest of an open device, read no further than one byte past maxBytes.
FileRead readBounded(QIODevice *device, qint64 maxBytes, QByteArray *bytes, QString *error = nullptr);

// The platform half (localfile{unix,win32}.cpp): opens path for reading if it names a regular file.
bool openRegularFile(const QString &path, QFile *file, QString *error);
