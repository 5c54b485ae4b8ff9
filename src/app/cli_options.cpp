#include "cli_options.h"

#include <QHash>

#include <algorithm>
#include <iterator>

namespace cindral::cli {

namespace {

// Every option the program knows. A new option is a row here and the lines in parseArguments
// that read its value.
struct OptionDef
{
    const char* name;
    const char* shortName; // or null
    bool takesValue;
};
constexpr OptionDef OptionTable[] = {
    {"--remove", nullptr, true},
    {"--with", nullptr, true},
    {"--custom", nullptr, true},
    {"--where", nullptr, true},
    {"--output-folder", nullptr, true},
    {"--dry-run", nullptr, false},
    {"--lines", nullptr, false},
    {"--hidden", nullptr, false},
    {"--undo-last-run", nullptr, false},
    {"--help", "-h", false},
    {"--version", nullptr, false},
};

const OptionDef* findOption(const QByteArray& name)
{
    for (const OptionDef& def : OptionTable) {
        if (name == def.name || (def.shortName && name == def.shortName))
            return &def;
    }
    return nullptr;
}

// The options given, by their long name; a flag has an empty value.
using Given = QHash<QByteArray, QByteArray>;

QString toChoice(const Given& given, RemoveChoice* choice)
{
    if (!given.contains("--remove"))
        return QStringLiteral("missing --remove");
    const QByteArray remove = given.value("--remove");
    const struct { const char* name; RemoveOption option; } options[] = {
        {"commas", RemoveOption::Option1},
        {"comma-spaces", RemoveOption::Option2},
        {"trailing-commas", RemoveOption::Option3},
        {"quotes", RemoveOption::Option4},
    };
    choice->option = RemoveOption::None;
    for (const auto& o : options) {
        if (remove == o.name)
            choice->option = o.option;
    }
    if (choice->option == RemoveOption::None)
        return QStringLiteral("unknown --remove %1 (commas, comma-spaces, trailing-commas or quotes)")
            .arg(QString::fromLocal8Bit(remove));

    const bool hasWith = given.contains("--with"), hasCustom = given.contains("--custom");
    const bool replaces = choice->option == RemoveOption::Option1 ||
                          choice->option == RemoveOption::Option2;
    const struct { const char* name; Where where; } wheres[] = {
        {"everywhere", Where::Everywhere},
        {"inside-quotes", Where::InsideQuotes},
        {"outside-quotes", Where::OutsideQuotes},
    };
    if (given.contains("--where")) {
        const QByteArray where = given.value("--where");
        const auto known = std::find_if(std::begin(wheres), std::end(wheres),
                                        [&](const auto& w) { return where == w.name; });
        if (known == std::end(wheres))
            return QStringLiteral("unknown --where %1 (everywhere, inside-quotes or outside-quotes)")
                .arg(QString::fromLocal8Bit(where));
        if (!replaces && known->where != Where::Everywhere)
            return QStringLiteral("--where %1 goes with --remove commas or comma-spaces only")
                .arg(QString::fromLocal8Bit(where));
        choice->where = known->where;
    }
    if (!replaces) {
        if (hasWith || hasCustom)
            return QStringLiteral("--with and --custom go with --remove commas or comma-spaces only");
        return QString();
    }
    if (hasWith && hasCustom)
        return QStringLiteral("--with and --custom exclude each other");
    if (hasCustom) {
        choice->replacement = ReplaceCustom;
        choice->customText = given.value("--custom");
        return QString();
    }
    const struct { const char* name; int replacement; } replacements[] = {
        {"nothing", ReplaceNothing},
        {"comma-space", ReplaceCommaSpace},
        {"semi-colon", ReplaceSemiColon},
    };
    choice->replacement = ReplaceNothing;
    if (!hasWith)
        return QString();
    const QByteArray with = given.value("--with");
    for (const auto& r : replacements) {
        if (with == r.name) {
            choice->replacement = r.replacement;
            return QString();
        }
    }
    return QStringLiteral("unknown --with %1 (nothing, comma-space or semi-colon)")
        .arg(QString::fromLocal8Bit(with));
}

// Which inputs and output go together; empty when they do.
QString checkInputs(const Options& o, bool hasOutputFolder)
{
    if (o.standardInput) {
        if (o.files.size() > 1)
            return QStringLiteral("'-' (standard input) can't be mixed with other inputs");
        if (hasOutputFolder)
            return QStringLiteral("'-' writes to standard output: --output-folder does not go with it");
        if (o.dryRun)
            return QStringLiteral("--dry-run does not go with '-'");
        return QString();
    }
    if (o.files.isEmpty())
        return QStringLiteral("no input files");
    if (!hasOutputFolder)
        return QStringLiteral("missing --output-folder");
    if (o.outputFolder.isEmpty())
        return QStringLiteral("--output-folder needs a folder name");
    return QString();
}

} // namespace

ParseResult parseArguments(const QList<QByteArray>& args)
{
    ParseResult result;
    Options& o = result.options;
    Given given;
    QString error; // the first one
    const auto fail = [&](const QString& why) {
        if (error.isEmpty())
            error = why;
    };
    bool onlyFiles = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QByteArray& arg = args[i];
        if (onlyFiles || arg == "-" || !arg.startsWith('-')) {
            o.files.append(arg);
            continue;
        }
        if (arg == "--") {
            onlyFiles = true;
            continue;
        }
        const qsizetype eq = arg.startsWith("--") ? arg.indexOf('=') : -1;
        const QByteArray name = eq < 0 ? arg : arg.left(eq);
        const OptionDef* def = findOption(name);
        if (!def) {
            fail(QStringLiteral("unknown option %1").arg(QString::fromLocal8Bit(name)));
            continue;
        }
        QByteArray value;
        if (!def->takesValue) {
            if (eq >= 0)
                fail(QStringLiteral("option %1 takes no value").arg(QLatin1String(def->name)));
        } else if (eq >= 0) {
            value = arg.mid(eq + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i]; // taken as it is, also when it begins with '-'
        } else {
            fail(QStringLiteral("option %1 needs a value").arg(QLatin1String(def->name)));
            continue;
        }
        if (def->takesValue && given.contains(def->name))
            fail(QStringLiteral("option %1 given twice").arg(QLatin1String(def->name)));
        given.insert(def->name, value);
    }

    o.help = given.contains("--help");
    o.version = given.contains("--version");
    if (o.help || o.version)
        return result;
    o.undoLastRun = given.contains("--undo-last-run");
    if (o.undoLastRun) {
        if (error.isEmpty() && (given.size() > 1 || !o.files.isEmpty()))
            error = QStringLiteral("--undo-last-run goes alone");
        result.error = error;
        return result;
    }
    o.dryRun = given.contains("--dry-run");
    o.lines = given.contains("--lines");
    o.hidden = given.contains("--hidden");
    o.outputFolder = given.value("--output-folder");
    o.standardInput = o.files.contains("-");
    if (error.isEmpty())
        error = toChoice(given, &o.choice);
    if (error.isEmpty())
        error = checkInputs(o, given.contains("--output-folder"));
    result.error = error;
    return result;
}

QString helpText()
{
    return QStringLiteral(
        "Usage: cindral-cli --remove commas|comma-spaces|trailing-commas|quotes\n"
        "                   [--with nothing|comma-space|semi-colon | --custom TEXT]\n"
        "                   [--where everywhere|inside-quotes|outside-quotes]\n"
        "                   [--dry-run] [--lines] [--hidden] --output-folder DIR\n"
        "                   FILE|FOLDER...\n"
        "  or:  cindral-cli --remove ... [--with ... | --custom TEXT] [--where ...]  -\n"
        "  or:  cindral-cli --undo-last-run\n"
        "\n"
        "Removes commas, comma-spaces, trailing commas or quotation marks from text\n"
        "files. Each FILE is written under its own name into DIR, in the order given.\n"
        "A FOLDER stands for every file of its tree (breadth first, names in order\n"
        "ignoring case), each written to the same place under DIR, subfolders made as\n"
        "needed: DIR may be the FOLDER itself. DIR is made if missing. A target is\n"
        "replaced only once its new content is complete. An output that another file\n"
        "of the run wrote, or that is a later input, is refused. A file with a NUL byte\n"
        "in its first 64 KiB and no UTF-16 or UTF-32 byte-order mark is not text and is\n"
        "skipped. With - as the only input, standard input is cleaned to standard output.\n"
        "\n"
        "A folder walk leaves out files and folders whose names begin with \".\" (unless\n"
        "--hidden) or \"~\", links to folders, links that lead nowhere, DIR when it lies\n"
        "inside FOLDER, a folder met again (a bind mount) and a file met again through\n"
        "a symbolic link (taken once, at its first place). Each folder it can't list\n"
        "and each name that is not valid UTF-8 is reported and fails the run; the rest\n"
        "of the tree is still cleaned.\n"
        "\n"
        "  --remove commas           remove every comma, or replace it (see --with)\n"
        "  --remove comma-spaces     remove every comma followed by a space, or replace\n"
        "                            it (see --with)\n"
        "  --remove trailing-commas  remove the commas at the end of each line; a line\n"
        "                            ends at LF, CR LF or a CR without LF, and each\n"
        "                            of these line breaks becomes CR LF\n"
        "  --remove quotes           remove every double quotation mark\n"
        "  --with WHAT               replacement for commas and comma-spaces: nothing\n"
        "                            (the default), comma-space or semi-colon\n"
        "  --custom TEXT             replace commas or comma-spaces by TEXT, exactly as\n"
        "                            given (may be empty)\n"
        "  --where WHERE             with commas or comma-spaces: everywhere (the\n"
        "                            default), inside-quotes (only those inside quoted\n"
        "                            fields) or outside-quotes (only those outside);\n"
        "                            each double quotation mark starts or ends a quoted\n"
        "                            field, over the whole file\n"
        "  --output-folder DIR       the folder that receives the outputs\n"
        "  --dry-run                 write nothing; print each input, the output it\n"
        "                            would write and the number of changes, separated\n"
        "                            by tabs, one file a line\n"
        "  --lines                   with trailing-commas: count each file's lines first\n"
        "                            and show line k of n in the progress line, as the\n"
        "                            window does (a pass over the file more)\n"
        "  --hidden                  folder walks also take files and folders whose\n"
        "                            names begin with \".\" (such as .git); names\n"
        "                            beginning with \"~\" stay out\n"
        "  --undo-last-run           take the last run (of cindral-cli or the window)\n"
        "                            back: put back the files it replaced, delete the\n"
        "                            ones it created and the folders it made, if empty;\n"
        "                            a file changed since is left alone\n"
        "  -h, --help                show this help and exit\n"
        "  --version                 show the version and licence and exit\n"
        "\n"
        "Exit status: 0 when every file was written, 1 when any file failed or a\n"
        "walk reported a folder or name it couldn't take, 2 on a usage error, an\n"
        "output folder that can't be made, or no files.\n"
        "With --undo-last-run: 0 when every file was put back, 1 when any was left\n"
        "alone or failed, or while another run or undo was in progress.\n"
        "A run stopped by a signal: 128 + its number (130 for Ctrl-C).\n");
}

QString versionText()
{
    return QStringLiteral("cindral-cli (Cindral) " CINDRAL_VERSION "\nCopyright (C) " CINDRAL_COPYRIGHT
                          "\n" CINDRAL_LICENSE_NOTICE "\n");
}

} // namespace cindral::cli
