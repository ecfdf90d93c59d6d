/*
 * Reads a file into memory under a size limit: openRegularFile opens it, then readBounded reads
 * and judges the size.
 */
#include "localfile.h"

#include <QFile>

FileRead readRegularFile(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *error)
{
    QFile file;
    QString why;
    if (!openRegularFile(path, &file, &why)) {
        // The caller's bytes stay untouched on this path, whereas a read past the limit empties
        // them.
        if (error)
            *error = why;
        return FileRead::NotOpened;
    }
    return readBounded(&file, maxBytes, bytes, error);
}

FileRead readBounded(QIODevice *device, qint64 maxBytes, QByteArray *bytes, QString *error)
{
    // One byte past the limit is enough to know it was passed.
    *bytes = device->read(maxBytes + 1);
    if (bytes->size() <= maxBytes)
        return FileRead::Read;
    bytes->clear();
    if (error)
        *error = QStringLiteral("larger than %1 bytes").arg(maxBytes);
    return FileRead::TooLarge;
}
