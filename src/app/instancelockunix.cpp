#include "instancelock.h"

#include <QFileInfo>

QString programOfProcess(qint64 pid)
{
    // Another user's process does not show its program: the link cannot be read, and the name stays empty.
    QString program = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    const QString replaced = QStringLiteral(" (deleted)"); // the file was replaced while the process ran
    if (program.endsWith(replaced))
        program.chop(replaced.size());
    return QFileInfo(program).fileName();
}
