/*
 * Turns cindral-cli's command-line words into Options. splitCommandLine splits them by
 * OptionTable. parseArguments then checks them in a fixed order, running each check only while no
 * error has been found, so the message names the first problem. toChoice reads the removal, its
 * replacement and where it applies, and checkInputs checks that the inputs and the output go
 * together. helpText and versionText give the text for --help and --version; a new option also
 * needs its line in the help.
 */
#include "cli_options.h"

#include <algorithm>
#include <iterator>

namespace cindral::cli {

namespace {

// Every option the program knows. A new option is a row here and the lines in parseArguments
// that read its value.
constexpr app::OptionSpec OptionTable[] = {
    {"remove", 'r', true},
    {"with", 'w', true},
    {"custom", 'c', true},
    {"where", 0, true},
    {"output-folder", 'o', true},
    {"in-place", 'i', false},
    {"dry-run", 'n', false},
    {"lines", 0, false},
    {"hidden", 0, false},
    {"quiet", 'q', false},
    {"verbose", 'v', false},
    {"undo-last-run", 0, false},
    {"help", 'h', false},
    {"version", 'V', false},
};

// Returns an empty string when the choice is valid, otherwise the message to show. It writes into
// `choice` as it goes, so after an error the choice may be partly set.
QString toChoice(const app::CommandLine& given, RemoveChoice* choice)
{
    if (!given.has("remove"))
        return QStringLiteral("missing --remove");
    const QByteArray remove = given.value("remove");
    const struct { const char* name; RemoveOption option; } options[] = {
        {"commas", RemoveOption::Option1},
        {"comma-spaces", RemoveOption::Option2},
        {"trailing-commas", RemoveOption::Option3},
        {"quotes", RemoveOption::Option4},
    };
    // None serves as "not found". Values match exactly: "comma" is not taken for "commas", because
    // prefix shortening applies to option names only.
    choice->option = RemoveOption::None;
    for (const auto& o : options) {
        if (remove == o.name)
            choice->option = o.option;
    }
    if (choice->option == RemoveOption::None)
        return QStringLiteral("unknown --remove %1 (commas, comma-spaces, trailing-commas or quotes)")
            .arg(app::quoteName(QString::fromLocal8Bit(remove)));

    const bool hasWith = given.has("with"), hasCustom = given.has("custom");
    const bool replaces = choice->option == RemoveOption::Option1 ||
                          choice->option == RemoveOption::Option2;
    // An option that would change nothing for this removal is refused, not ignored.
    if (given.has("lines") && choice->option != RemoveOption::Option3)
        return QStringLiteral("--lines goes with --remove trailing-commas only");
    // Trailing commas and quotes take no replacement, so replacement and where are left as they
    // were.
    if (!replaces) {
        for (const char* name : {"with", "custom", "where"}) {
            if (given.has(name))
                return QStringLiteral("--%1 goes with --remove commas or comma-spaces only")
                    .arg(QLatin1String(name));
        }
        return QString();
    }
    const struct { const char* name; Where where; } wheres[] = {
        {"everywhere", Where::Everywhere},
        {"inside-quotes", Where::InsideQuotes},
        {"outside-quotes", Where::OutsideQuotes},
    };
    // --where is checked before the --with/--custom clash, so a bad --where value is reported
    // first. Without --where, choice->where is left unchanged.
    if (given.has("where")) {
        const QByteArray where = given.value("where");
        const auto known = std::find_if(std::begin(wheres), std::end(wheres),
                                        [&](const auto& w) { return where == w.name; });
        if (known == std::end(wheres))
            return QStringLiteral("unknown --where %1 (everywhere, inside-quotes or outside-quotes)")
                .arg(app::quoteName(QString::fromLocal8Bit(where)));
        choice->where = known->where;
    }
    if (hasWith && hasCustom)
        return QStringLiteral("--with and --custom exclude each other");
    if (hasCustom) {
        // Takes the value as given, bytes and all; an empty TEXT is allowed because has() tells an
        // empty value from a missing one.
        choice->replacement = ReplaceCustom;
        choice->customText = given.value("custom");
        return QString();
    }
    // "semi-colon" is accepted as a second spelling of semicolon, though the help and the error
    // list only "semicolon".
    const struct { const char* name; int replacement; } replacements[] = {
        {"nothing", ReplaceNothing},
        {"comma-space", ReplaceCommaSpace},
        {"semicolon", ReplaceSemiColon},
        {"semi-colon", ReplaceSemiColon},
    };
    // Set before the --with check, so leaving out --with means ReplaceNothing.
    choice->replacement = ReplaceNothing;
    if (!hasWith)
        return QString();
    const QByteArray with = given.value("with");
    for (const auto& r : replacements) {
        if (with == r.name) {
            choice->replacement = r.replacement;
            return QString();
        }
    }
    return QStringLiteral("unknown --with %1 (nothing, comma-space or semicolon)")
        .arg(app::quoteName(QString::fromLocal8Bit(with)));
}

// Which inputs and output go together; empty when they do.
QString checkInputs(const Options& o, bool hasOutputFolder)
{
    if (o.standardInput) {
        // "-" is one of the files, so any second operand is refused, including a second "-".
        if (o.files.size() > 1)
            return QStringLiteral("'-' (standard input) can't be mixed with other inputs");
        if (hasOutputFolder)
            return QStringLiteral("'-' writes to standard output: --output-folder does not go with it");
        if (o.inPlace)
            return QStringLiteral("'-' writes to standard output: --in-place does not go with it");
        if (o.dryRun)
            return QStringLiteral("--dry-run does not go with '-'");
        if (o.lines)
            return QStringLiteral("--lines does not go with '-'");
        return QString();
    }
    // Checked only for file runs; with "-" the --lines refusal above comes first.
    if (o.lines && o.dryRun)
        return QStringLiteral("--lines does not go with --dry-run");
    if (o.files.isEmpty())
        return QStringLiteral("no input files");
    if (o.inPlace && hasOutputFolder)
        return QStringLiteral("--in-place and --output-folder exclude each other");
    if (!hasOutputFolder && !o.inPlace)
        return QStringLiteral("missing --output-folder (or --in-place)");
    // hasOutputFolder is passed apart from the value because "--output-folder=" gives an empty
    // value that could not otherwise be told from an absent option.
    if (hasOutputFolder && o.outputFolder.isEmpty())
        return QStringLiteral("--output-folder needs a folder name");
    return QString();
}

} // namespace

ParseResult parseArguments(const QList<QByteArray>& args)
{
    ParseResult result;
    Options& o = result.options;
    // Operands keep their order and include any "-".
    const app::CommandLine given = app::splitCommandLine(args, OptionTable);
    o.files = given.operands;

    // The first of --help, --version or a misread option decides, as in the GNU tools.
    if (const app::OptionSpec* first = given.first({"help", "version"})) {
        // Returns before any other check, so "--help" goes with anything, even a conflicting
        // option.
        o.help = qstrcmp(first->longName, "help") == 0;
        o.version = !o.help;
        return result;
    }
    // A split error (such as an unknown option or a missing value) comes before every other check.
    QString error = given.error;
    for (const app::OptionSpec& spec : OptionTable) {
        // Only value-taking options are refused when repeated: "-q -q" passes, "-r commas -r
        // quotes" does not. Only the first repeated option is named.
        if (error.isEmpty() && spec.takesValue && given.count(spec.longName) > 1)
            error = QStringLiteral("option --%1 given twice").arg(QLatin1String(spec.longName));
    }
    o.undoLastRun = given.has("undo-last-run");
    if (o.undoLastRun) {
        // given.options counts --undo-last-run itself, so any other option or any file is refused.
        // Returning here leaves every other field of Options unread.
        if (error.isEmpty() && (given.options.size() > 1 || !o.files.isEmpty()))
            error = QStringLiteral("--undo-last-run goes alone");
        result.error = error;
        return result;
    }
    o.dryRun = given.has("dry-run");
    o.lines = given.has("lines");
    o.inPlace = given.has("in-place");
    o.hidden = given.has("hidden");
    o.quiet = given.has("quiet");
    o.verbose = given.has("verbose");
    o.outputFolder = given.value("output-folder");
    // A "-" among the files means standard input, and checkInputs then holds it to the rules for
    // it.
    o.standardInput = o.files.contains("-");
    if (error.isEmpty() && o.quiet && o.verbose)
        error = QStringLiteral("--quiet and --verbose exclude each other");
    if (error.isEmpty())
        error = toChoice(given, &o.choice);
    if (error.isEmpty())
        error = checkInputs(o, given.has("output-folder"));
    result.error = error;
    return result;
}

// Fixed text. Its statements on walks, exit codes and line breaks describe code elsewhere and must
// be kept in step with it and with OptionTable.
QString helpText()
{
    return QStringLiteral(
        "Usage: cindral-cli -r commas|comma-spaces|trailing-commas|quotes [OPTION]...\n"
        "                   -o DIR FILE|FOLDER...\n"
        "  or:  cindral-cli -r REMOVAL [OPTION]... -i FILE|FOLDER...\n"
        "  or:  cindral-cli -r REMOVAL [-w WHAT | -c TEXT] [--where WHERE] -\n"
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
        "Mandatory arguments to long options are mandatory for short options too.\n"
        "  -r, --remove=commas         remove every comma, or replace it (see --with)\n"
        "      --remove=comma-spaces   remove every comma followed by a space, or\n"
        "                              replace it (see --with)\n"
        "      --remove=trailing-commas\n"
        "                              remove the commas at the end of each line; a\n"
        "                              line ends at LF, CR LF or a CR without LF, and\n"
        "                              each of these line breaks becomes CR LF\n"
        "      --remove=quotes         remove every double quotation mark\n"
        "  -w, --with=WHAT             replacement for commas and comma-spaces: nothing\n"
        "                              (the default), comma-space or semicolon\n"
        "  -c, --custom=TEXT           replace commas or comma-spaces by TEXT, exactly\n"
        "                              as given (may be empty)\n"
        "      --where=WHERE           with commas or comma-spaces: everywhere (the\n"
        "                              default), inside-quotes (only those inside quoted\n"
        "                              fields) or outside-quotes (only those outside);\n"
        "                              each double quotation mark starts or ends a\n"
        "                              quoted field, over the whole file\n"
        "  -o, --output-folder=DIR     the folder that receives the outputs\n"
        "  -i, --in-place              write each output over its input, in the input's\n"
        "                              own folder (named files and trees alike)\n"
        "  -n, --dry-run               write nothing; print each input, the output it\n"
        "                              would write and the number of changes, separated\n"
        "                              by tabs, one file a line\n"
        "      --lines                 with trailing-commas: count each file's lines\n"
        "                              first and show line k of n in the progress line,\n"
        "                              as the window does (a pass over the file more)\n"
        "      --hidden                folder walks also take files and folders whose\n"
        "                              names begin with \".\" (such as .git); names\n"
        "                              beginning with \"~\" stay out\n"
        "  -q, --quiet                 print errors only: no progress line, no note on\n"
        "                              files skipped as not text\n"
        "  -v, --verbose               print 'INPUT' -> 'OUTPUT' for each file written\n"
        "      --undo-last-run         take the last run (of cindral-cli or the window)\n"
        "                              back: put back the files it replaced, delete the\n"
        "                              ones it created and the folders it made, if\n"
        "                              empty; a file changed since is left alone\n"
        "  -h, --help                  show this help and exit\n"
        "  -V, --version               show the version and licence and exit\n"
        "\n"
        "A long option may be shortened to any prefix that names only it.\n"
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
    // CINDRAL_VERSION, CINDRAL_COPYRIGHT and CINDRAL_LICENSE_NOTICE must be string literals known
    // when this is compiled, since they are joined to the adjacent literals.
    return QStringLiteral("cindral-cli (Cindral) " CINDRAL_VERSION "\nCopyright (C) " CINDRAL_COPYRIGHT
                          "\n" CINDRAL_LICENSE_NOTICE "\n");
}

} // namespace cindral::cli
