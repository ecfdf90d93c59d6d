#include "localfile.h"

#include <QFile>

FileRead readRegularFile(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *error)
{
    QFile file;
    QString why;
    if (!openRegularFile(path, &file, &why)) {
        if (error)
            *error = why;
        return FileRead::NotOpened;
    }
    return readBounded(&file, maxBytes, bytes, error);
}

FileRead readBounded(QIODevice *device, qint64 maxBytes, QByteArray *bytes, QString *error)
{
    // A pipe gives what it holds at each read; an empty read is its end. One byte past the limit is enough to
    // know it was passed.
    bytes->clear();
    while (bytes->size() <= maxBytes) {
        const QByteArray more = device->read(maxBytes + 1 - bytes->size());
        if (more.isEmpty())
            break;
        *bytes += more;
    }
    if (bytes->size() <= maxBytes)
        return FileRead::Read;
    bytes->clear();
    if (error)
        *error = QStringLiteral("larger than %1 bytes").arg(maxBytes);
    return FileRead::TooLarge;
}
