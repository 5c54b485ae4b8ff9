#include "window_arguments.h"

namespace cindral::app {

WindowArguments parseWindowArguments(const QStringList& args)
{
    WindowArguments result;
    bool optionsEnded = false;
    for (const QString& arg : args) {
        if (optionsEnded || !arg.startsWith(u'-')) {
            result.files.append(arg);
        } else if (arg == QLatin1String("--")) {
            optionsEnded = true;
        } else {
            if (arg == QLatin1String("--help")) {
                result.action = WindowArguments::Action::Help;
            } else if (arg == QLatin1String("--version")) {
                result.action = WindowArguments::Action::Version;
            } else {
                result.action = WindowArguments::Action::UsageError;
                result.error = QStringLiteral("unrecognized option '%1'").arg(arg);
            }
            result.files.clear();
            return result;
        }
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
        "      --help     show this help and exit\n"
        "      --version  show the version and exit\n"
        "      --         end of options: every later argument is a FILE, even one\n"
        "                 beginning with '-'\n"
        "\n"
        "For scripts and batch jobs use cindral-cli; see 'man cindral-cli'.\n");
}

QString windowVersionText()
{
    return QStringLiteral("cindral " CINDRAL_VERSION "\nCopyright (C) " CINDRAL_COPYRIGHT "\n"
                          CINDRAL_LICENSE_NOTICE "\n");
}

} // namespace cindral::app
