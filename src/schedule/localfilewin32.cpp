#include "localfile.h"

#include <QFile>
#include <QFileInfo>

bool openRegularFile(const QString &path, QFile *file, QString *error)
{
    // Windows keeps pipes and devices out of directories, so a name that is a file opens without waiting.
    if (!QFileInfo(path).isFile()) {
        *error = QStringLiteral("not a regular file");
        return false;
    }
    file->setFileName(path);
    if (!file->open(QIODevice::ReadOnly)) {
        *error = file->errorString();
        return false;
    }
    return true;
}
