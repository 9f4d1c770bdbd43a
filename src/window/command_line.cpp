// Command line handling of the terminal, with Qt's parser.
#include "window/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

namespace {
// The exit code refuseUnknownArguments returns for a refused command line.
constexpr int kUsageError = 2;

// Our options in one parser. Each function builds its own Parser, since parsing leaves its results
// inside the parser object.
struct Parser {
    QCommandLineParser parser;
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Displays this help.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Displays the name and version.")};
    QCommandLineOption check{QStringLiteral("check"),
                             QStringLiteral("Checks the publishing account with the saved settings of the\n"
                                            "program folder, as the settings window's check does, prints\n"
                                            "the outcome and exits: 0 when it passed. Needs no display;\n"
                                            "trusts and saves nothing.")};
    QCommandLineOption sendTest{
        QStringLiteral("send-test"),
        QStringLiteral("With --check: also sends the alerts' test message and prints\n"
                       "each channel's answer.")};

    // Only help, version, check and send-test are added, so to this parser every other option,
    // Qt's included, is unknown.
    Parser() {
        parser.setApplicationDescription(QStringLiteral(
            "The car wash terminal: polls the wash controller over a serial port, shows and records\n"
            "the posts' cars and minutes, and publishes the status pages over FTP."));
        // Qt's own options are single-dash words; read as bundles of letters, -stylesheet would hold -h.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addOption(help);
        parser.addOption(version);
        parser.addOption(check);
        parser.addOption(sendTest);
    }
};

// Converts to the locale's 8-bit encoding and flushes, so the text is out before the program ends
// with its exit code.
void print(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}
} // namespace

std::optional<int> handleCommandLine(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QFile::decodeName(argv[i]));
    Parser p;
    // Qt's own options are unknown here and are left for later; only ours count.
    p.parser.parse(arguments);
    // The result of parse is not checked here: --help and --version are answered even beside
    // arguments this parser does not know.
    if (p.parser.isSet(p.help)) {
        // The usage line names the program as it is installed, however it was started.
        int infoArgc = 1;
        // QCoreApplication keeps references to its argc and argv, so both locals must outlive
        // info; info is destroyed when this branch returns.
        char name[] = "washterm";
        char* infoArgv[] = {name, nullptr};
        const QCoreApplication info(infoArgc, infoArgv);
        print(stdout,
              p.parser.helpText() +
                  QStringLiteral("\nQt's own options, such as -platform offscreen, are accepted as well.\n"));
        return 0;
    }
    // When both are given, --help is answered and --version is not.
    if (p.parser.isSet(p.version)) {
        // WASHTERM_VERSION is joined to the literals around it, so it has to expand to a string
        // literal.
        print(stdout, QStringLiteral("washterm " WASHTERM_VERSION "\n"));
        return 0;
    }
    return std::nullopt;
}

// Reads the raw arguments, so it can run before any application object exists. --send-test without
// --check gives no request here; refuseUnknownArguments refuses it later.
std::optional<CheckRequest> checkRequested(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QFile::decodeName(argv[i]));
    Parser p;
    p.parser.parse(arguments);
    if (!p.parser.isSet(p.check))
        return std::nullopt;
    return CheckRequest{p.parser.isSet(p.sendTest)};
}

std::optional<int> refuseUnknownArguments(const QCoreApplication& app) {
    Parser p;
    QString error;
    // Checked in order, and only the first that applies is reported: a parse error, then a stray
    // argument (only the first one is named), then --send-test without --check.
    if (!p.parser.parse(app.arguments()))
        error = p.parser.errorText();
    else if (!p.parser.positionalArguments().isEmpty())
        error = QStringLiteral("Unexpected argument '%1'.").arg(p.parser.positionalArguments().constFirst());
    else if (p.parser.isSet(p.sendTest) && !p.parser.isSet(p.check))
        error = QStringLiteral("--send-test goes with --check.");
    if (error.isEmpty())
        return std::nullopt;
    print(stderr, QStringLiteral("washterm: %1\nTry 'washterm --help' for more information.\n").arg(error));
    return kUsageError;
}
