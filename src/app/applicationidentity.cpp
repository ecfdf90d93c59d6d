#include "applicationidentity.h"

#include <QGuiApplication>

// Usable before the application object exists, so the names are in place when its first window is made.
void setApplicationIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("velmora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Velmora"));
    QGuiApplication::setDesktopFileName(QStringLiteral("velmora"));
}
