#include "app/applicationidentity.h"
#include "app/commandline.h"
#include "app/instancelock.h"
#include "app/terminationsignals.h"
#include "panel/widget.h"
#include "platform/windowsystem.h"

#include <QApplication>
#include <QLockFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (const std::optional<int> exitCode = handleCommandLine(argc, argv))
        return *exitCode;

    // Before the lock: a start that finds no display to run on must not keep the next one out.
    if (!choosePlatformPlugin())
        return 1;

    // Two panels in one directory would overwrite each other's settings and schedule copy.
    QLockFile instanceLock(QStringLiteral("velmora.lock"));
    if (!takeInstanceLock(&instanceLock)) {
        std::fputs("velmora: a panel already runs in this directory\n", stderr);
        return 0;
    }

    setApplicationIdentity();
    QApplication app(argc, argv);
    Widget widget;
    widget.show();
    closeOnTerminationRequests(&widget);
    app.exec();
    return 0;
}
