#include "commandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                    QStringLiteral("Displays this help and exits."));
const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
                                       QStringLiteral("Displays the version and exits."));

void describe(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Shows the time left until the next event of a schedule in a small panel on the desktop.\n"
        "It keeps \"velmora-config.ini\" and \"time.json\" in the directory it is started in;\n"
        "velmora-launch starts it in ~/.local/share/velmora. See velmora(1)."));
    parser.addOption(helpOption);
    parser.addOption(versionOption);

    // Qt's GUI options as QGuiApplication and QApplication document them; QApplication acts on them later.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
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

} // namespace

CommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    describe(parser);
    CommandLine result;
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
    }
    return result;
}

std::optional<int> handleCommandLine(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const CommandLine commandLine = parseCommandLine(arguments);

    switch (commandLine.action) {
    case CommandLine::Run:
        return std::nullopt;
    case CommandLine::Error:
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
