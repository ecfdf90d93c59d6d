#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the command line asks of the program: run the panel, or answer on the terminal and exit.
struct CommandLine
{
    enum Action { Run, ShowHelp, ShowVersion, ListPanels, Error };
    Action action = Run;
    QString error; // one line, for Error
    QString panel; // the named panel to run; empty for the one in the working directory
    std::optional<QString> url; // the address to store before the panel starts
    bool all = false; // start every named panel too
};

// Reads the arguments (program name first). Qt's own options (-platform, -session, -style …) are accepted and
// left for QApplication, so a session manager can restart the panel with the command line it saved.
CommandLine parseCommandLine(const QStringList &arguments);

// The platform half (commandline{unix,win32}.cpp): the program's arguments, program name first, whole in any
// language.
QStringList programArguments(int argc, char *argv[]);

// Runs before any application object exists, so --help, --version and --panels work with no display at all.
// Returns the exit code when the program should stop here, nothing when the panel should start as *run says.
std::optional<int> handleCommandLine(int argc, char *argv[], CommandLine *run);
