/*
 * Reads the window program's arguments with the shared splitter and a table of two flags. Each
 * QString is encoded back to local bytes so that splitCommandLine sees the bytes as passed, and
 * file operands are decoded again for the result. The help and version texts answered from the
 * terminal are built here too.
 */
#include "window_arguments.h"

#include "command_line.h"

#include <QFile>

namespace cindral::app {

namespace {

// Both are flags. Any unique prefix works, so "--h" and "--v" are accepted.
constexpr OptionSpec WindowOptions[] = {
    {"help", 'h', false},
    {"version", 'V', false},
};

} // namespace

WindowArguments parseWindowArguments(const QStringList& args)
{
    QList<QByteArray> raw;
    for (const QString& arg : args)
        raw.append(QFile::encodeName(arg));
    const CommandLine given = splitCommandLine(raw, WindowOptions);
    WindowArguments result;
    // The first of --help, --version or a misread option decides, as in the GNU tools.
    if (const OptionSpec* first = given.first({"help", "version"})) {
        result.action = qstrcmp(first->longName, "help") == 0 ? WindowArguments::Action::Help
                                                               : WindowArguments::Action::Version;
    } else if (!given.error.isEmpty()) {
        result.action = WindowArguments::Action::UsageError;
        result.error = given.error;
    } else if (given.operands.contains("-")) {
        result.action = WindowArguments::Action::UsageError;
        result.error = QStringLiteral("'-' (standard input) is read by cindral-cli only");
    } else {
        // With no operands the action stays OpenWindow and the list stays empty.
        for (const QByteArray& file : given.operands)
            result.files.append(QFile::decodeName(file));
    }
    return result;
}

QString windowHelpText()
{
    return QStringLiteral(
        "Usage: cindral [FILE]...\n"
        "Open Cindral's window to remove commas, comma-spaces, trailing commas or double\n"
        "quotation marks from CSV and text files in bulk. Each FILE (a folder stands for\n"
        "the files of its tree) is added to the list, as if dropped on it.\n"
        "\n"
        "  -h, --help     show this help and exit\n"
        "  -V, --version  show the version and licence and exit\n"
        "      --         end of options: every later argument is a FILE, even one\n"
        "                 beginning with '-'\n"
        "\n"
        "For scripts and batch jobs use cindral-cli; see 'man cindral-cli'.\n");
}

QString windowVersionText()
{
    return QStringLiteral("cindral (Cindral) " CINDRAL_VERSION "\nCopyright (C) " CINDRAL_COPYRIGHT "\n"
                          CINDRAL_LICENSE_NOTICE "\n");
}

} // namespace cindral::app
