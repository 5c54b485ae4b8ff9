#include "cli_options.h"

namespace cindral::cli {

namespace {

struct Values
{
    QByteArray remove, with, custom, outputFolder;
    bool hasRemove = false, hasWith = false, hasCustom = false, hasOutputFolder = false;
};

bool takeOption(const QByteArray& name, const QByteArray& value, Values& v, QString* error)
{
    struct Slot { const char* name; QByteArray* value; bool* seen; };
    const Slot known[] = {
        {"--remove", &v.remove, &v.hasRemove},
        {"--with", &v.with, &v.hasWith},
        {"--custom", &v.custom, &v.hasCustom},
        {"--output-folder", &v.outputFolder, &v.hasOutputFolder},
    };
    for (const Slot& slot : known) {
        if (name != slot.name)
            continue;
        if (*slot.seen) {
            *error = QStringLiteral("option %1 given twice").arg(QString::fromLatin1(name));
            return false;
        }
        *slot.seen = true;
        *slot.value = value;
        return true;
    }
    *error = QStringLiteral("unknown option %1").arg(QString::fromLocal8Bit(name));
    return false;
}

bool isValueOption(const QByteArray& name)
{
    return name == "--remove" || name == "--with" || name == "--custom" ||
           name == "--output-folder";
}

QString toChoice(const Values& v, RemoveChoice* choice)
{
    if (!v.hasRemove)
        return QStringLiteral("missing --remove");
    const struct { const char* name; RemoveOption option; } options[] = {
        {"commas", RemoveOption::Option1},
        {"comma-spaces", RemoveOption::Option2},
        {"trailing-commas", RemoveOption::Option3},
        {"quotes", RemoveOption::Option4},
    };
    choice->option = RemoveOption::None;
    for (const auto& o : options) {
        if (v.remove == o.name)
            choice->option = o.option;
    }
    if (choice->option == RemoveOption::None)
        return QStringLiteral("unknown --remove %1 (commas, comma-spaces, trailing-commas or quotes)")
            .arg(QString::fromLocal8Bit(v.remove));

    const bool replaces = choice->option == RemoveOption::Option1 ||
                          choice->option == RemoveOption::Option2;
    if (!replaces) {
        if (v.hasWith || v.hasCustom)
            return QStringLiteral("--with and --custom go with --remove commas or comma-spaces only");
        return QString();
    }
    if (v.hasWith && v.hasCustom)
        return QStringLiteral("--with and --custom exclude each other");
    if (v.hasCustom) {
        choice->replacement = ReplaceCustom;
        choice->customText = v.custom;
        return QString();
    }
    const struct { const char* name; int replacement; } replacements[] = {
        {"nothing", ReplaceNothing},
        {"comma-space", ReplaceCommaSpace},
        {"semi-colon", ReplaceSemiColon},
    };
    choice->replacement = ReplaceNothing;
    if (!v.hasWith)
        return QString();
    for (const auto& r : replacements) {
        if (v.with == r.name) {
            choice->replacement = r.replacement;
            return QString();
        }
    }
    return QStringLiteral("unknown --with %1 (nothing, comma-space or semi-colon)")
        .arg(QString::fromLocal8Bit(v.with));
}

} // namespace

ParseResult parseArguments(const QList<QByteArray>& args)
{
    ParseResult result;
    Options& o = result.options;
    Values values;
    bool onlyFiles = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QByteArray& arg = args[i];
        if (onlyFiles || arg == "-" || !arg.startsWith('-')) {
            o.files.append(arg);
        } else if (arg == "--") {
            onlyFiles = true;
        } else if (arg == "-h" || arg == "--help") {
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "--dry-run") {
            o.dryRun = true;
        } else if (arg == "--lines") {
            o.lines = true;
        } else if (arg == "--undo-last-run") {
            o.undoLastRun = true;
        } else if (result.error.isEmpty()) {
            const qsizetype eq = arg.indexOf('=');
            const QByteArray name = eq < 0 ? arg : arg.left(eq);
            QByteArray value;
            if (eq >= 0) {
                value = arg.mid(eq + 1);
            } else if (isValueOption(name)) {
                if (i + 1 == args.size()) {
                    result.error = QStringLiteral("option %1 needs a value").arg(QString::fromLatin1(name));
                    continue;
                }
                value = args[++i]; // taken as it is, also when it begins with '-'
            }
            takeOption(name, value, values, &result.error);
        }
    }
    if (o.help || o.version) {
        result.error.clear();
        return result;
    }
    if (!result.error.isEmpty())
        return result;
    if (o.undoLastRun) {
        if (!o.files.isEmpty() || o.dryRun || o.lines || values.hasRemove || values.hasWith ||
            values.hasCustom || values.hasOutputFolder)
            result.error = QStringLiteral("--undo-last-run goes alone");
        return result;
    }
    result.error = toChoice(values, &o.choice);
    if (result.error.isEmpty() && !values.hasOutputFolder)
        result.error = QStringLiteral("missing --output-folder");
    o.outputFolder = values.outputFolder;
    return result;
}

QString helpText()
{
    return QStringLiteral(
        "Usage: cindral-cli --remove commas|comma-spaces|trailing-commas|quotes\n"
        "                   [--with nothing|comma-space|semi-colon | --custom TEXT]\n"
        "                   [--dry-run] [--lines] --output-folder DIR  FILE|FOLDER...\n"
        "       cindral-cli --undo-last-run\n"
        "\n"
        "Removes commas, comma-spaces, trailing commas or quotation marks from text files.\n"
        "Each FILE is written under its own name into DIR, in the order given; a file of\n"
        "that name in DIR is replaced only once its new content is complete. DIR may be\n"
        "the inputs' own folder. A FOLDER stands for every file of its tree: breadth\n"
        "first, names in order ignoring case, names beginning with \"~\" and hidden files\n"
        "left out, links to folders not followed.\n"
        "\n"
        "  --remove commas           remove every comma, or replace it (see --with)\n"
        "  --remove comma-spaces     remove every comma followed by a space, or replace it\n"
        "  --remove trailing-commas  remove the commas at the end of each line;\n"
        "                            line breaks become CR LF\n"
        "  --remove quotes           remove every double quotation mark\n"
        "  --with WHAT               replacement for commas and comma-spaces: nothing\n"
        "                            (the default), comma-space or semi-colon\n"
        "  --custom TEXT             replace commas or comma-spaces by TEXT, exactly as\n"
        "                            given (may be empty)\n"
        "  --output-folder DIR       the folder that receives the outputs\n"
        "  --dry-run                 write nothing; print each input and the output it\n"
        "                            would write, separated by a tab, one file a line\n"
        "  --lines                   with trailing-commas: count each file's lines first\n"
        "                            and show line k of n in the progress line, as the\n"
        "                            window does (a pass over the file more)\n"
        "  --undo-last-run           take the last run (of cindral-cli or the window)\n"
        "                            back: put back the files it replaced, delete the\n"
        "                            ones it created; a file changed since is left alone\n"
        "  -h, --help                show this help and exit\n"
        "  --version                 show the version and exit\n"
        "\n"
        "Exit status: 0 when every file was written, 1 when any file failed,\n"
        "2 on a usage error, a missing output folder or no files. With --undo-last-run:\n"
        "0 when every file was put back, 1 when any was left alone or failed.\n");
}

} // namespace cindral::cli
