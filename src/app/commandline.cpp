/*
 * Turns the program's arguments into one action and carries out those that end on the terminal.
 * handleCommandLine gets the arguments from programArguments and has parseCommandLine sort them;
 * then it either prints an answer and returns an exit code, or fills *run and returns nothing, so
 * that the panel starts. Parsing itself prints nothing: a mistake comes back as an Error action
 * with its text.
 */
#include "commandline.h"

#include "panelfolders.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                    QStringLiteral("Displays this help and exits."));
const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
                                       QStringLiteral("Displays the version and exits."));
const QCommandLineOption panelOption(QStringLiteral("panel"),
                                     QStringLiteral("Runs the panel <name>, kept in the per-user data folder's "
                                                    "panels/<name>, made on first use."),
                                     QStringLiteral("name"));
const QCommandLineOption urlOption(QStringLiteral("url"),
                                   QStringLiteral("Stores <address> as the panel's schedule or calendar address, "
                                                  "switches 联网 on, and starts the panel."),
                                   QStringLiteral("address"));
const QCommandLineOption panelsOption(QStringLiteral("panels"),
                                      QStringLiteral("Lists every panel: name, address, running or not."));
const QCommandLineOption allOption(QStringLiteral("all"),
                                   QStringLiteral("Also starts every named panel that does not run yet."));

// Fills the parser that reads the arguments as well as the one that prints the help, so the two
// cannot disagree on which options exist.
void describe(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Shows the time left until the next event of a schedule in a small panel on the desktop.\n"
        "It keeps \"velmora-config.ini\" and \"time.json\" in the directory it is started in;\n"
        "velmora-launch starts it in ~/.local/share/velmora. See velmora(1)."));
    parser.addOption(panelOption);
    parser.addOption(urlOption);
    parser.addOption(panelsOption);
    parser.addOption(allOption);
    parser.addOption(helpOption);
    parser.addOption(versionOption);

    // Qt's GUI options as QGuiApplication and QApplication document them; QApplication acts on them later.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // These take the next word as their value. Declared as plain flags, "-style fusion" would
    // leave "fusion" as a positional argument, which parseCommandLine rejects.
    const char *const withValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger",
                                     "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "display",
                                     "geometry", "style", "stylesheet"};
    const char *const flags[] = {"reverse", "widgetcount", "nograb", "dograb"};
    for (const char *name : withValue) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : flags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

// The error names the name on one line, whatever control characters it holds.
QString printable(const QString &text)
{
    QString shown;
    for (const QChar c : text) {
        // A newline, code 10, becomes \x0a: two hex digits, padded with a zero.
        if (c.category() == QChar::Other_Control)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

} // namespace

// The first matching branch wins, so their order is the precedence: an unreadable command line is
// an error even beside --help, and --help and --version win over a stray argument. --panels needs
// neither a name nor an address, so it comes before those checks.
CommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    describe(parser);
    CommandLine result;
    // parse() reports failure through its result; process() would print and exit by itself, and
    // needs an application object, which does not exist yet.
    if (!parser.parse(arguments)) {
        result.action = CommandLine::Error;
        result.error = parser.errorText();
    } else if (parser.isSet(helpOption)) {
        result.action = CommandLine::ShowHelp;
    } else if (parser.isSet(versionOption)) {
        result.action = CommandLine::ShowVersion;
    } else if (!parser.positionalArguments().isEmpty()) {
        result.action = CommandLine::Error;
        result.error = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst());
    } else if (parser.isSet(panelsOption)) {
        result.action = CommandLine::ListPanels;
    } else if (parser.isSet(panelOption) && !panelNameProblem(parser.value(panelOption)).isEmpty()) {
        result.action = CommandLine::Error;
        // One arg() call fills both places in a single pass. With chained calls, a "%2" inside the
        // name would itself be replaced by the problem text.
        result.error = QStringLiteral("Cannot name a panel '%1': %2.")
                           .arg(printable(parser.value(panelOption)), panelNameProblem(parser.value(panelOption)));
    } else if (parser.isSet(urlOption) && parser.value(urlOption).isEmpty()) {
        result.action = CommandLine::Error;
        result.error = QStringLiteral("The address given with --url is empty.");
    } else {
        // Empty without --panel; a name that was given has passed panelNameProblem by now. url
        // stays unset without --url, and an empty address was refused above.
        result.panel = parser.value(panelOption);
        if (parser.isSet(urlOption))
            result.url = parser.value(urlOption);
        result.all = parser.isSet(allOption);
    }
    return result;
}

namespace {

void listPanels()
{
    const QList<PanelEntry> panels = knownPanels();
    for (const PanelEntry &panel : panels) {
        const QString address = panelAddress(panel.folder);
        // Placeholders keep the tab-separated columns filled: an idle default panel without an
        // address prints "(default)", "-" and "not running".
        std::printf("%s\t%s\t%s\n", qUtf8Printable(panel.name.isEmpty() ? QStringLiteral("(default)") : panel.name),
                    qUtf8Printable(address.isEmpty() ? QStringLiteral("-") : address),
                    panelRunning(panel.folder) ? "running" : "not running");
    }
}

} // namespace

std::optional<int> handleCommandLine(int argc, char *argv[], CommandLine *run)
{
    const CommandLine commandLine = parseCommandLine(programArguments(argc, argv));

    switch (commandLine.action) {
    // *run is written only here; the other actions leave the caller's object as it was.
    case CommandLine::Run:
        *run = commandLine;
        return std::nullopt;
    case CommandLine::ListPanels:
        listPanels();
        return 0;
    case CommandLine::Error:
        // Errors go to stderr with exit code 2, apart from the answers on stdout, which end with
        // 0.
        std::fprintf(stderr, "velmora: %s Try 'velmora --help'.\n", qPrintable(commandLine.error));
        return 2;
    case CommandLine::ShowVersion:
        std::printf("velmora %s\n", VELMORA_VERSION);
        return 0;
    case CommandLine::ShowHelp: {
        // A core application needs no display; the help's usage line takes the program's name from it.
        QCoreApplication app(argc, argv);
        QCommandLineParser parser;
        describe(parser);
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    }
    return std::nullopt;
}
