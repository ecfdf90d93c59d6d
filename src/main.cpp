#include "app/applicationidentity.h"
#include "app/commandline.h"
#include "app/firstplace.h"
#include "app/instancelock.h"
#include "app/panelfolders.h"
#include "app/terminationsignals.h"
#include "panel/widget.h"
#include "platform/windowsystem.h"

#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <QScreen>

#include <cstdio>

namespace {

// Each named panel but this one is a process of its own, as if started by hand; one that runs already is left
// alone.
void startNamedPanels(const QString &self)
{
    const QList<PanelEntry> panels = knownPanels();
    for (const PanelEntry &panel : panels) {
        if (!panel.name.isEmpty() && panel.name != self && panelNameProblem(panel.name).isEmpty()
            && !panelRunning(panel.folder))
            QProcess::startDetached(QCoreApplication::applicationFilePath(), {QStringLiteral("--panel"), panel.name});
    }
}

} // namespace

int main(int argc, char *argv[])
{
    setApplicationIdentity(); // the per-user data folder is named after the program
    CommandLine run;
    if (const std::optional<int> exitCode = handleCommandLine(argc, argv, &run))
        return *exitCode;

    if (!run.panel.isEmpty()) {
        const QString folder = panelFolder(run.panel);
        if (!QDir().mkpath(folder) || !QDir::setCurrent(folder)) {
            std::fprintf(stderr, "velmora: cannot make or enter the panel's folder %s\n",
                         qUtf8Printable(QDir::toNativeSeparators(folder)));
            return 1;
        }
    }

    // Before the lock: a start that finds no display to run on must not keep the next one out.
    if (!choosePlatformPlugin())
        return 1;

    // Two panels in one directory would overwrite each other's settings and schedule copy.
    QLockFile instanceLock(QStringLiteral("velmora.lock"));
    const bool locked = takeInstanceLock(&instanceLock);
    if (!locked && run.url) {
        // The running panel writes its own address back when it quits.
        std::fputs("velmora: the panel runs: its address stays as it is (quit it first)\n", stderr);
        return 1;
    }

    if (locked) {
        if (!run.panel.isEmpty())
            writeFirstStartSettings(run.url.has_value());
        if (run.url && !storeAddress(*run.url)) {
            std::fputs("velmora: cannot write the panel's settings\n", stderr);
            return 1;
        }
    }

    if (!locked) {
        if (run.all) {
            QCoreApplication starter(argc, argv);
            startNamedPanels(run.panel);
        }
        std::fputs("velmora: a panel already runs in this directory\n", stderr);
        return 0;
    }

    QApplication app(argc, argv);
    if (run.all)
        startNamedPanels(run.panel);
    if (!run.panel.isEmpty())
        claimFirstPlace(QGuiApplication::primaryScreen()->availableGeometry());
    Widget widget;
    widget.setPanelName(run.panel);
    widget.show();
    closeOnTerminationRequests(&widget);
    app.exec();
    return 0;
}
