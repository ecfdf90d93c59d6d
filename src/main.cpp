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

    // Two panels in one directory would overwrite each other's settings and schedule copy.
    QLockFile instanceLock(QStringLiteral("velmora.lock"));
    if (!takeInstanceLock(&instanceLock)) {
        std::fputs("velmora: a panel already runs in this directory\n", stderr);
        return 0;
    }

    choosePlatformPlugin();
    setApplicationIdentity();
    QApplication app(argc, argv);
    Widget widget;
    widget.show();
    closeOnTerminationRequests(&widget);
    app.exec();
    return 0;
}
