/*
 * Runs the built cindral-cli end to end and calls cli::parseArguments directly, then checks exit
 * codes, the exact lines on standard output and error, and the files left on disk. In these tests
 * a run exits 0 when all is done, 1 when some input failed, and 2 for usage errors or an unusable
 * output folder. runCli forks and points the three standard descriptors at files, /dev/null or a
 * pseudo terminal. It may put a command such as runuser, env or sh in front, then execs and
 * collects a CliRun; pipeThrough feeds standard input through a pipe instead and samples peak
 * memory. Expected cleaned bytes mostly come from TransformBlock applied to the same text, so the
 * program is held to the engine's own transform. Each test works in its own QTemporaryDir and
 * removes, or reopens, by hand the names and folders that directory could not delete.
 */
#include "TransformBlock.h"
#include "cli_options.h"
#include "TestEncodings.h"
#include "TestFiles.h"
#include "TestMounts.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <pty.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace cindral;
using namespace cindral::test;

namespace {

// What one run left behind. status is the exit code, 127 when the exec itself failed, and -1 when
// the child ended by a signal or the pseudo terminal could not be opened.
struct CliRun
{
    int status = -1;
    QByteArray out;
    // On a terminal run this holds everything read from the master side of the pseudo terminal,
    // which also takes standard output when terminalOut is set.
    QByteArray err;
};

// How cindral-cli is started besides its arguments.
struct CliSetup
{
    bool terminal = false;      // standard error a pseudo terminal, else a file
    bool terminalOut = false;   // standard output on that terminal too (read into `err`)
    rlim_t fileLimit = 0;       // a lower limit on open descriptors, when not 0
    QList<QByteArray> runAs;    // a command put in front, such as runuser
    // Tests that drop root replace this with a copy inside their own temporary folder, so that the
    // user nobody can reach and execute it.
    QByteArray program = CINDRAL_CLI;
    QString input;              // the file standard input reads; /dev/null when empty
    QByteArray term = "xterm";  // TERM
};

// Root ignores permission bits: tests of them run cindral-cli as `nobody`, through runuser.
bool canDropRoot()
{
    // A non-root runner is already bound by permission bits. Root can be bound only when runuser
    // is executable; without it the permission tests either assert or skip.
    return ::geteuid() != 0 || ::access("/usr/sbin/runuser", X_OK) == 0;
}
// What to put in front of the program to drop root; nothing for an unprivileged user.
QList<QByteArray> dropRoot()
{
    if (::geteuid() != 0)
        return {};
    // runuser runs the rest of argv as the user nobody. Tests append env settings after "--", so
    // the program and its arguments still come last on the command line.
    return {"/usr/sbin/runuser", "-u", "nobody", "--"};
}
// A copy of cindral-cli at `program`: the build folder may sit where `nobody` can't reach (a
// home folder of mode 0700).
bool copyProgramTo(const QByteArray& program)
{
    // Both steps must succeed: the copy, and mode 0755 so that any user may read and run it.
    // QFile::copy refuses to overwrite an existing file, so each test copies to a fresh name.
    return QFile::copy(CINDRAL_CLI, QFile::decodeName(program)) && ::chmod(program, 0755) == 0;
}

// Runs the built cindral-cli with raw argument bytes (names need not be valid UTF-8).
CliRun runCli(const QList<QByteArray>& args, const CliSetup& setup = {})
{
    // The out and err files live in a folder that is deleted when runCli returns, after both have
    // been read back.
    QTemporaryDir tmp;
    const QByteArray outPath = QFile::encodeName(tmp.filePath("out"));
    const QByteArray errPath = QFile::encodeName(tmp.filePath("err"));
    // An empty input means /dev/null, so a program that reads standard input sees end of file at
    // once instead of waiting.
    const QByteArray inPath = setup.input.isEmpty() ? QByteArray("/dev/null")
                                                    : QFile::encodeName(setup.input);
    // The pseudo terminal pair is opened before the fork so that parent and child share it. If
    // openpty fails, the run returns a default CliRun with status -1.
    int master = -1, slave = -1;
    if (setup.terminal && ::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return {};
    // The pointers point into the QByteArrays of setup and args, which outlive the exec. The runAs
    // prefix comes first, so execv starts that command, and it needs an absolute path because
    // execv does not search PATH.
    std::vector<char*> argv;
    for (const QByteArray& a : setup.runAs)
        argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(const_cast<char*>(setup.program.constData()));
    for (const QByteArray& a : args)
        argv.push_back(const_cast<char*>(a.constData()));
    // execv takes a null-terminated array.
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        // In the child, the three standard descriptors are replaced before exec. The input is
        // always a file or /dev/null; output and error are files unless the terminal flags send
        // them to the slave.
        const int in = ::open(inPath.constData(), O_RDONLY);
        // Output goes to the terminal only when both flags are set. With terminal alone, results
        // still land in the out file and progress on err, so a test can read them apart.
        const int out = setup.terminal && setup.terminalOut
                            ? slave
                            : ::open(outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = setup.terminal ? slave : ::open(errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::setenv("TERM", setup.term.constData(), 1);
        // The limit is set in the child only, soft and hard alike, so it binds the exec'd program
        // but not the test process.
        if (setup.fileLimit) {
            const struct rlimit limit{setup.fileLimit, setup.fileLimit};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    CliRun run;
    // The parent's copy of the slave is closed first. Otherwise the master never reports an end
    // after the program exits, and the read loop below would block forever.
    if (setup.terminal) {
        ::close(slave);
        char buf[4096];
        // Reading happens before waitpid so the child can never stall on a full terminal buffer.
        // The loop ends when read returns 0 or fails, which on Linux happens once no process holds
        // the slave.
        for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
            run.err.append(buf, n);
        ::close(master);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that exited normally gives its code; one ended by a signal maps to -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readAll(QFile::decodeName(outPath));
    // On a terminal, err already holds what the master side delivered; the child never opened the
    // err file.
    if (!setup.terminal)
        run.err = readAll(QFile::decodeName(errPath));
    return run;
}

// Shorthand for the common case where only standard error being a terminal changes.
CliRun runCli(const QList<QByteArray>& args, bool terminal)
{
    CliSetup setup;
    setup.terminal = terminal;
    return runCli(args, setup);
}

// The path in the local 8-bit file-name encoding, the byte form the program receives in argv.
QByteArray local(const QString& path)
{
    return QFile::encodeName(path);
}

// Uses raw open and write so that names not valid in the locale's encoding can be created. The
// default "x,y" is what several tests later expect cleaned to "xy".
bool makeRawFile(const QByteArray& path, const QByteArray& data = "x,y")
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as a failure, and close still runs so the descriptor is released
    // whichever way the write went.
    const bool written = ::write(fd, data.constData(), data.size()) == data.size();
    return ::close(fd) == 0 && written;
}

// The names in a folder, sorted by code, joined for a readable failure.
std::string entriesOf(const QString& folder)
{
    // Hidden and system entries are included, so that stray temporary files, fifos or dangling
    // links left by a run show up in a comparison; only "." and ".." are dropped.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot);
    // The sort compares character codes, so "B.csv" comes before "a.csv", and "Sub2" before
    // "a.csv".
    names.sort();
    return names.join(" | ").toStdString();
}


} // namespace

// Each case is parsed directly. An empty expected error means the arguments are usable, and then
// option, replacement and custom text are checked. The replacement integers 0 to 3 are what these
// cases expect for nothing, comma-space, semi-colon and custom, and -1 where the option takes
// none.
TEST(CliOptions, Parsing)
{
    using O = RemoveOption;
    const struct { const char* name; QList<QByteArray> args; O option; int replacement; QByteArray custom; const char* error; } cases[] = {
        {"commas default nothing", {"--remove", "commas", "--output-folder", "d", "f"}, O::Option1, 0, {}, ""},
        {"= form", {"--remove=comma-spaces", "--with=semi-colon", "--output-folder=d", "f"}, O::Option2, 2, {}, ""},
        {"comma-space", {"--remove", "commas", "--with", "comma-space", "--output-folder", "d", "f"}, O::Option1, 1, {}, ""},
        {"empty custom", {"--remove", "commas", "--custom", "", "--output-folder", "d", "f"}, O::Option1, 3, "", ""},
        {"custom like an option", {"--remove", "comma-spaces", "--custom", "--x,", "--output-folder", "d", "f"}, O::Option2, 3, "--x,", ""},
        {"trailing commas", {"--output-folder", "d", "--remove", "trailing-commas", "f"}, O::Option3, -1, {}, ""},
        {"quotes", {"--remove", "quotes", "--output-folder", "d", "f"}, O::Option4, -1, {}, ""},
        {"missing remove", {"--output-folder", "d", "f"}, O::None, -1, {}, "missing --remove"},
        {"missing folder", {"--remove", "quotes", "f"}, O::None, -1, {}, "missing --output-folder (or --in-place)"},
        {"unknown remove", {"--remove", "tabs", "--output-folder", "d"}, O::None, -1, {}, "unknown --remove tabs"},
        {"unknown with", {"--remove", "commas", "--with", "tab", "--output-folder", "d"}, O::None, -1, {}, "unknown --with tab"},
        {"with under quotes", {"--remove", "quotes", "--with", "nothing", "--output-folder", "d"}, O::None, -1, {}, "--with goes with --remove commas or comma-spaces only"},
        {"custom under trailing", {"--remove", "trailing-commas", "--custom", "x", "--output-folder", "d"}, O::None, -1, {}, "--custom goes with --remove commas or comma-spaces only"},
        {"with and custom", {"--remove", "commas", "--with", "nothing", "--custom", "x", "--output-folder", "d"}, O::None, -1, {}, "exclude each other"},
        {"twice", {"--remove", "commas", "--remove", "quotes", "--output-folder", "d"}, O::None, -1, {}, "given twice"},
        {"no value", {"--output-folder", "d", "--remove"}, O::None, -1, {}, "option '--remove' requires an argument"},
        {"unknown option", {"--remove", "commas", "-x", "--output-folder", "d"}, O::None, -1, {}, "invalid option -- 'x'"},
        {"flag with a value", {"--remove", "commas", "--lines=yes", "--output-folder", "d", "f"}, O::None, -1, {}, "option '--lines' doesn't allow an argument"},
        {"no files", {"--remove", "commas", "--output-folder", "d"}, O::None, -1, {}, "no input files"},
        {"empty folder name", {"--remove", "commas", "--output-folder", "", "f"}, O::None, -1, {}, "--output-folder needs a folder name"},
        {"stdin and a file", {"--remove", "commas", "-", "f"}, O::None, -1, {}, "can't be mixed with other inputs"},
        {"stdin twice", {"--remove", "commas", "-", "--", "-"}, O::None, -1, {}, "can't be mixed with other inputs"},
        {"stdin and a folder", {"--remove", "commas", "--output-folder", "d", "-"}, O::None, -1, {}, "--output-folder does not go with it"},
        {"stdin dry run", {"--remove", "commas", "--dry-run", "-"}, O::None, -1, {}, "--dry-run does not go with '-'"},
    };
    for (const auto& c : cases) {
        const cli::ParseResult r = cli::parseArguments(c.args);
        // QString::indexOf of an empty string returns 0. So for success cases this check always
        // passes, and the checks in the branch below do the work.
        EXPECT_NE(r.error.indexOf(QLatin1String(c.error)), -1) << c.name << ": " << r.error.toStdString();
        if (*c.error == '\0') {
            EXPECT_TRUE(r.ok()) << c.name;
            EXPECT_EQ(int(r.options.choice.option), int(c.option)) << c.name;
            EXPECT_EQ(r.options.choice.replacement, c.replacement) << c.name;
            EXPECT_EQ(r.options.choice.customText, c.custom) << c.name;
            // Every success case names the folder d, in either the spaced or the "=" form, so one
            // folder check serves them all.
            EXPECT_EQ(r.options.outputFolder, "d") << c.name;
        } else {
            EXPECT_FALSE(r.ok()) << c.name;
        }
    }
}

// Each case gets "--output-folder d f" appended, so only --where and the --remove it goes with
// decide success. --where with quotes or trailing-commas is refused even when its value is the
// default, everywhere.
TEST(CliOptions, Where)
{
    const struct { const char* name; QList<QByteArray> args; Where where; const char* error; } cases[] = {
        {"default", {"--remove", "commas"}, Where::Everywhere, ""},
        {"inside", {"--remove", "commas", "--where", "inside-quotes"}, Where::InsideQuotes, ""},
        {"outside", {"--remove=comma-spaces", "--where=outside-quotes", "--with", "semi-colon"}, Where::OutsideQuotes, ""},
        {"everywhere under quotes", {"--remove", "quotes", "--where", "everywhere"}, Where::Everywhere, "--where goes with --remove commas or comma-spaces only"},
        {"inside under trailing", {"--remove", "trailing-commas", "--where", "inside-quotes"}, Where::Everywhere, "--where goes with --remove commas or comma-spaces only"},
        {"outside under quotes", {"--remove", "quotes", "--where", "outside-quotes"}, Where::Everywhere, "--where goes with --remove commas or comma-spaces only"},
        {"unknown", {"--remove", "commas", "--where", "inside"}, Where::Everywhere, "unknown --where inside"},
        {"empty", {"--remove", "commas", "--where", ""}, Where::Everywhere, "unknown --where"},
    };
    for (const auto& c : cases) {
        const cli::ParseResult r = cli::parseArguments(c.args + QList<QByteArray>{"--output-folder", "d", "f"});
        EXPECT_NE(r.error.indexOf(QLatin1String(c.error)), -1) << c.name << ": " << r.error.toStdString();
        // A case succeeds exactly when its expected error is empty.
        EXPECT_EQ(r.ok(), *c.error == '\0') << c.name;
        if (r.ok()) {
            EXPECT_EQ(int(r.options.choice.where), int(c.where)) << c.name;
        }
    }
}

TEST(CliOptions, FilesInOrderAndAfterDoubleDash)
{
    // Options and files may interleave. Files keep their command-line order, and after "--" every
    // argument is a file even when it looks like --help or -h, so help stays false.
    const cli::ParseResult r = cli::parseArguments(
        {"b.csv", "--remove", "quotes", "a.csv", "--output-folder", "d", "--", "--help", "-h"});
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_FALSE(r.options.help);
    EXPECT_FALSE(r.options.standardInput);
    EXPECT_EQ(r.options.files, QList<QByteArray>({"b.csv", "a.csv", "--help", "-h"}));

    // A lone "-" selects standard input and needs no output folder.
    const cli::ParseResult filter = cli::parseArguments({"--remove", "commas", "--with", "semi-colon", "-"});
    ASSERT_TRUE(filter.ok()) << filter.error.toStdString();
    EXPECT_TRUE(filter.options.standardInput);
    EXPECT_EQ(filter.options.choice.replacement, ReplaceSemiColon);
}

TEST(Cli, HelpAndVersion)
{
    // Help wins over a bad --remove value: exit 0, usage on standard output and nothing on error.
    const CliRun help = runCli({"--remove", "bogus", "-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: cindral-cli -r ")) << help.out.toStdString();
    EXPECT_EQ(help.err, "");

    const CliRun version = runCli({"--version"});
    EXPECT_EQ(version.status, 0);
    const QList<QByteArray> lines = version.out.split('\n');
    ASSERT_GE(lines.size(), 3) << version.out.toStdString();
    EXPECT_EQ(lines[0], "cindral-cli (Cindral) " CINDRAL_VERSION);
    // The same words as the window's --version and the package's copyright file.
    EXPECT_EQ(lines[1], "Copyright (C) " CINDRAL_COPYRIGHT);
    EXPECT_EQ(lines[2], CINDRAL_LICENSE_NOTICE);
    EXPECT_EQ(version.err, "");
}

// A usage error is one line saying what is wrong and where to look, and nothing is done.
TEST(Cli, UsageErrorsAreOneLineAndExitTwo)
{
    QTemporaryDir tmp;
    const QString in = tmp.filePath("a.csv");
    ASSERT_TRUE(writeFile(in, "a,b"));
    const QByteArray folder = local(tmp.filePath("new"));
    // Each case must exit 2 with exactly two lines on standard error, the prefixed message and the
    // pointer to --help, and nothing on standard output.
    const struct { QList<QByteArray> args; const char* line; } cases[] = {
        {{"--remove", "quotes", "--with", "nothing", "--output-folder", folder, local(in)},
         "--with goes with --remove commas or comma-spaces only"},
        {{"--remove", "commas", "--output-folder", folder}, "no input files"},
        {{"--remove", "commas", local(in)}, "missing --output-folder (or --in-place)"},
        {{"--output-folder", folder, local(in)}, "missing --remove"},
        {{"--remove", "commas", "--bogus", "--output-folder", folder, local(in)}, "unrecognized option '--bogus'"},
        {{"--remove", "commas", "--output-folder", folder, "-"},
         "'-' writes to standard output: --output-folder does not go with it"},
        {{"--remove", "commas", "-", local(in)}, "'-' (standard input) can't be mixed with other inputs"},
        {{"--remove", "commas", "--output-folder"}, "option '--output-folder' requires an argument"},
    };
    for (const auto& c : cases) {
        const CliRun r = runCli(c.args);
        EXPECT_EQ(r.status, 2) << c.line;
        EXPECT_EQ(r.err.toStdString(), std::string("cindral-cli: ") + c.line +
                                           "\nTry 'cindral-cli --help' for more information.\n");
        EXPECT_EQ(r.out, "") << c.line;
    }
    // After every case the input is unchanged, and the folder named new was never made: no usage
    // error acts on anything.
    EXPECT_EQ(readAll(in), "a,b");
    EXPECT_EQ(entriesOf(tmp.path()), "a.csv");
}

TEST(Cli, OutputFolderIsMadeWithItsParents)
{
    QTemporaryDir tmp;
    const QString in = tmp.filePath("a.csv");
    ASSERT_TRUE(writeFile(in, "a,b"));
    const QByteArray deep = local(tmp.filePath("new/deeper/out"));

    // A dry run writes one tab-separated line per file: input, output and a count. Here the count
    // is 1, the single comma in "a,b". It makes no folders.
    const CliRun dry = runCli({"--dry-run", "--remove", "commas", "--output-folder", deep, local(in)});
    EXPECT_EQ(dry.status, 0) << dry.err.toStdString();
    EXPECT_EQ(dry.out, local(in) + "\t" + deep + "/a.csv\t1\n");
    EXPECT_FALSE(QFile::exists(tmp.filePath("new"))) << "a dry run makes nothing";

    // The real run creates new and deeper on the way to out, then writes a.csv with its comma
    // removed.
    const CliRun made = runCli({"--remove", "commas", "--output-folder", deep, local(in)});
    EXPECT_EQ(made.status, 0) << made.err.toStdString();
    EXPECT_EQ(readAll(tmp.filePath("new/deeper/out/a.csv")), "ab");

    // Every message about the output folder names it.
    const struct { QByteArray folder; QByteArray err; } refused[] = {
        {local(in), "cindral-cli: output folder " + local(in) + " is not a folder\n"},
        {local(in) + "/sub", "cindral-cli: cannot make output folder " + local(in) + "/sub: Not a directory\n"},
    };
    // The input file used as a folder is "not a folder", and a folder under it can't be made
    // because its parent is a file. Both exit 2 with one line, and the dry run gives the same
    // words.
    for (const auto& c : refused) {
        for (const bool dryRun : {false, true}) {
            QList<QByteArray> args{"--remove", "commas", "--output-folder", c.folder, local(in)};
            if (dryRun)
                args.prepend("--dry-run");
            const CliRun r = runCli(args);
            EXPECT_EQ(r.status, 2) << c.folder.constData();
            EXPECT_EQ(r.err.toStdString(), c.err.toStdString());
            EXPECT_EQ(r.out, "");
        }
    }
    EXPECT_EQ(readAll(in), "a,b");
}

TEST(Cli, SeveralFilesSameNamesAndFailures)
{
    QTemporaryDir tmp;
    QDir root(tmp.path());
    ASSERT_TRUE(root.mkpath("in1") && root.mkpath("in2") && root.mkpath("out"));
    ASSERT_TRUE(writeFile(tmp.filePath("in1/d.csv"), "first,\r\n"));
    ASSERT_TRUE(writeFile(tmp.filePath("in2/d.csv"), "second, x,,\n"));
    ASSERT_TRUE(writeFile(tmp.filePath("in1/e.csv"), ",e,"));
    ASSERT_TRUE(writeFile(tmp.filePath("out/e.csv"), "old output that is longer"));
    // A name that the program reports as not valid in the locale's encoding. It is made with raw
    // open because a QString path can't express it.
    const QByteArray badName = local(tmp.path()) + "/bad\xff.csv";
    const int fd = ::open(badName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // QTemporaryDir can't remove a name it can't decode; also when an assertion ends the test.
    struct Unlink { QByteArray path; ~Unlink() { ::unlink(path.constData()); } } cleanup{badName};

    // Inputs: a file, a missing file, a folder, the undecodable name, a second file named d.csv,
    // and e.csv, whose output already exists. The folder's trailing slash must not double up in
    // the output paths expected below.
    const CliRun r = runCli({"--remove", "commas", "--custom", ";;", "--output-folder",
                             local(tmp.filePath("out/")), local(tmp.filePath("in1/d.csv")),
                             local(tmp.filePath("missing.csv")), local(tmp.filePath("in1")),
                             badName, local(tmp.filePath("in2/d.csv")),
                             local(tmp.filePath("in1/e.csv"))});
    EXPECT_EQ(r.status, 1);
    const QList<QByteArray> lines = r.err.split('\n');
    // Three messages, each ending in a newline, split into four parts, the last one empty. The
    // folder in1 adds no message because both of its files are also named directly, and each
    // counts once.
    ASSERT_EQ(lines.size(), 4) << r.err.toStdString();
    EXPECT_EQ(lines[0], "cindral-cli: " + local(tmp.filePath("missing.csv")) + ": File not found");
    EXPECT_TRUE(lines[1].startsWith("cindral-cli: ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(": Name has bytes that are not valid in the locale's encoding"))
        << lines[1].toStdString();
    // in1/d.csv, named and found in its folder, is one file; in2/d.csv is another of that name.
    EXPECT_EQ(lines[2], "cindral-cli: " + local(tmp.filePath("in2/d.csv")) + ": cannot write " +
                            local(tmp.filePath("out/d.csv")) +
                            ": Another file of this run has the same name");
    EXPECT_EQ(readAll(tmp.filePath("in2/d.csv")), "second, x,,\n");
    // The refused second d.csv is untouched. The first keeps its CR LF: "first,\r\n" with custom
    // ";;" becomes "first;;\r\n".
    EXPECT_EQ(readAll(tmp.filePath("out/d.csv")), "first;;\r\n");
    // The old output, longer than the new one, is replaced whole, so no old bytes remain past
    // ";;e;;".
    EXPECT_EQ(readAll(tmp.filePath("out/e.csv")), ";;e;;");
    // Only the two outputs exist: the refused and failed inputs left no temporary or partial file.
    EXPECT_EQ(QDir(tmp.filePath("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"d.csv", "e.csv"}));
}

TEST(Cli, ReplacesInputsInTheirOwnFolderAndFailsOnUnwritableOutput)
{
    QTemporaryDir tmp;
    const QString in = tmp.filePath("q.csv");
    // A first CSV line followed by 200000 quote characters and a final z. The result of a large
    // input is compared with TransformBlock rather than written out by hand.
    const QByteArray text = "\"a\",\"b\"\r\n" + QByteArray(200000, '"') + "z";
    ASSERT_TRUE(writeFile(in, text));
    ASSERT_TRUE(QDir(tmp.path()).mkdir("out"));
    ASSERT_TRUE(QDir(tmp.path()).mkdir("out/q.csv")); // a folder where the output should go

    // A folder standing at out/q.csv blocks the write: exit 1, "Is a folder", and the run goes no
    // further for this file.
    const CliRun blocked = runCli({"--remove", "quotes", "--output-folder", local(tmp.filePath("out")), local(in)});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.err, "cindral-cli: " + local(in) + ": cannot write " +
                               local(tmp.filePath("out/q.csv")) + ": Is a folder\n");

    // With the output folder equal to the input's own folder, the input is replaced by its cleaned
    // form. RemoveOption::Option4 with no replacement is what --remove quotes parses to.
    const CliRun same = runCli({"--remove", "quotes", "--output-folder", local(tmp.path()), local(in)});
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.err, "");
    EXPECT_EQ(readAll(in), TransformBlock(text, {RemoveOption::Option4, -1, {}}));
}

TEST(Cli, ProgressLineOnlyOnATerminalAndPlainOnADumbOne)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(writeFile(tmp.filePath("a.csv"), "a,b"));
    ASSERT_TRUE(writeFile(tmp.filePath("b.csv"), "c,d"));
    const QList<QByteArray> args{"--remove", "commas", "--output-folder", local(tmp.filePath("o")),
                                 local(tmp.filePath("a.csv")), local(tmp.filePath("b.csv"))};
    // The output folder o is made ahead of time, and each of the three runs writes into it.
    ASSERT_TRUE(QDir(tmp.path()).mkdir("o"));
    const CliRun onTerminal = runCli(args, true);
    EXPECT_EQ(onTerminal.status, 0);
    // On a terminal that knows escapes, each redraw starts with a carriage return and an erase to
    // the end of the line. Tiny files show "0.0 of 0.0 MiB".
    EXPECT_TRUE(onTerminal.err.contains("\r\033[Kfile 1 of 2: 0.0 of 0.0 MiB")) << onTerminal.err.toStdString();
    EXPECT_TRUE(onTerminal.err.contains("file 2 of 2")) << onTerminal.err.toStdString();
    // The line is erased at the end, so whatever follows on the terminal starts on a clean line.
    EXPECT_TRUE(onTerminal.err.endsWith("\r\033[K")) << onTerminal.err.toStdString();

    CliSetup dumb;
    dumb.terminal = true;
    dumb.term = "dumb";
    // With TERM=dumb, no escape sequence is sent: the line is overwritten after a carriage return
    // and blanked at the end with spaces and a carriage return.
    const CliRun onDumb = runCli(args, dumb);
    EXPECT_EQ(onDumb.status, 0);
    EXPECT_FALSE(onDumb.err.contains('\033')) << onDumb.err.toStdString();
    EXPECT_TRUE(onDumb.err.contains("\rfile 2 of 2: 0.0 of 0.0 MiB")) << onDumb.err.toStdString();
    EXPECT_TRUE(onDumb.err.endsWith(QByteArray(26, ' ') + "\r")) << onDumb.err.toStdString();

    // When standard error is a plain file, no progress line is drawn at all.
    const CliRun piped = runCli(args);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(readAll(tmp.filePath("o/b.csv")), "cd");
}

TEST(Cli, LinesCountedAndShownOnlyWhenAsked)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(writeFile(tmp.filePath("a.csv"), "a,\nb,,\nc"));
    ASSERT_TRUE(QDir(tmp.path()).mkdir("o"));
    const QList<QByteArray> args{"--remove", "trailing-commas", "--output-folder",
                                 local(tmp.filePath("o")), local(tmp.filePath("a.csv"))};
    // --lines with trailing-commas replaces the MiB figures with a line count. "a,\nb,,\nc" has
    // three lines, so "of 3" is expected.
    const CliRun counted = runCli(QList<QByteArray>{"--lines"} + args, true);
    EXPECT_EQ(counted.status, 0);
    // Which line shows first depends on how far the worker got when the line was drawn.
    EXPECT_TRUE(QString::fromLocal8Bit(counted.err)
                    .contains(QRegularExpression("file 1 of 1: line [1-3] of 3")))
        << counted.err.toStdString();
    EXPECT_FALSE(counted.err.contains("MiB")) << counted.err.toStdString();
    // The expected output drops the trailing commas and turns each LF into CR LF: "a,\nb,,\nc"
    // becomes "a\r\nb\r\nc".
    EXPECT_EQ(readAll(tmp.filePath("o/a.csv")), "a\r\nb\r\nc");

    // Without --lines the same run shows bytes, and the word line never appears.
    const CliRun plain = runCli(args, true);
    EXPECT_EQ(plain.status, 0);
    EXPECT_TRUE(plain.err.contains("file 1 of 1: 0.0 of 0.0 MiB")) << plain.err.toStdString();
    EXPECT_FALSE(plain.err.contains("line")) << plain.err.toStdString();
    EXPECT_EQ(readAll(tmp.filePath("o/a.csv")), "a\r\nb\r\nc");
}


TEST(CliFolders, DryRunListsWhatARealRunWritesAndRefusesTheSame)
{
    QTemporaryDir tmp;
    const QByteArray root = local(tmp.path());
    // The tree mixes plain files, a name without an extension, names starting with "~" or ".",
    // names with "?" and control characters, an undecodable name, and nested folders in both
    // cases.
    const QByteArray tree = root + "/tree";
    ASSERT_TRUE(QDir(tmp.path()).mkpath("tree/sub") && QDir(tmp.path()).mkpath("tree/Sub2") &&
                QDir(tmp.path()).mkpath("tree/.hid") && QDir(tmp.path()).mkpath("out/noext"));
    // Odd names: left out ("~", hidden), reported (undecodable), or listed and handled.
    for (const QByteArray name : {"B.csv", "a.csv", "noext", "~skip.csv", ".hidden.csv", "q?.csv",
                                  "ctl\x01.csv", "bad\xfe.csv", "sub/c.csv", "Sub2/d.csv", ".hid/h.csv"})
        ASSERT_TRUE(makeRawFile(tree + "/" + name, name + ",")) << name.constData();
    // Two folders, one with an undecodable name and one with a control character in its name, each
    // holding x.csv with the default "x,y".
    for (const QByteArray folder : {"/bad\xff", "/ctl\x02"}) {
        ASSERT_EQ(::mkdir(tree + folder, 0755), 0);
        ASSERT_TRUE(makeRawFile(tree + folder + "/x.csv"));
    }
    // A link from sub back up to tree. The expected list shows the walk does not follow it, since
    // that would list the tree a second time.
    ASSERT_EQ(::symlink("..", tree + "/sub/up"), 0);
    // A fifo named like a CSV is refused as not a regular file, so the walk never opens it and
    // waits for a writer.
    ASSERT_EQ(::mkfifo(tree + "/pipe.csv", 0644), 0);
    ASSERT_TRUE(makeRawFile(root + "/x.csv"));
    ASSERT_TRUE(QDir(tmp.path()).mkpath("side"));
    ASSERT_TRUE(makeRawFile(root + "/side/B.csv")); // named: its output is the tree's B.csv

    const QByteArray out = root + "/out";
    // Order matters: x.csv first, then the tree, a missing file, and side/B.csv, whose output
    // collides with the tree's B.csv.
    const QList<QByteArray> inputs{root + "/x.csv", tree, root + "/missing.csv", root + "/side/B.csv"};
    QList<QByteArray> args{"--remove", "commas", "--output-folder", out};
    const CliRun dry = runCli(QList<QByteArray>{"--dry-run"} + args + inputs);

    // The tree's files keep their place under the output folder.
    QByteArray listed;
    // Files under tree lose their "tree/" part in the output path, because a named folder's files
    // keep their place directly under the output folder. For example, "tree/sub/c.csv" maps to
    // out/sub/c.csv, and "x.csv", which has no slash, maps to out/x.csv.
    for (const QByteArray name : {"x.csv", "tree/a.csv", "tree/B.csv", "tree/ctl\x01.csv",
                                  "tree/q?.csv", "tree/ctl\x02/x.csv", "tree/sub/c.csv",
                                  "tree/Sub2/d.csv"})
        listed += root + "/" + name + "\t" + out + "/" + name.mid(name.indexOf('/') + 1) + "\t1\n";
    EXPECT_EQ(dry.out.toStdString(), listed.toStdString());
    const QByteArray undecodable = ": Name has bytes that are not valid in the locale's encoding\n";
    // The tree's refusals come before those of the later inputs. side/B.csv is refused because
    // tree/B.csv already claims out/B.csv.
    const QByteArray refusals = "cindral-cli: " + tree + "/bad\xff" + undecodable +
                                "cindral-cli: " + tree + "/bad\xfe.csv" + undecodable +
                                "cindral-cli: " + tree + "/noext: cannot write " + out +
                                "/noext: Is a folder\n"
                                "cindral-cli: " + tree + "/pipe.csv: Is not a regular file\n"
                                "cindral-cli: " + root + "/missing.csv: File not found\n"
                                "cindral-cli: " + root + "/side/B.csv: cannot write " + out +
                                "/B.csv: Another file of this run has the same name\n";
    EXPECT_EQ(dry.err.toStdString(), refusals.toStdString());
    EXPECT_EQ(dry.status, 1);
    // The dry run created nothing: out holds only the noext folder made by the test.
    EXPECT_EQ(entriesOf(QFile::decodeName(out)), "noext");

    // The real run gives the same refusals, writes no list to standard output, and mirrors the
    // tree, including the folder with a control character.
    const CliRun real = runCli(args + inputs);
    EXPECT_EQ(real.status, 1);
    EXPECT_EQ(real.err.toStdString(), refusals.toStdString());
    EXPECT_EQ(real.out, "");
    EXPECT_EQ(entriesOf(QFile::decodeName(out)),
              "B.csv | Sub2 | a.csv | ctl\x01.csv | ctl\x02 | noext | q?.csv | sub | x.csv");
    // Each tree file held its own name plus a comma, so once cleaned it holds just its name:
    // "Sub2/d.csv," becomes "Sub2/d.csv".
    EXPECT_EQ(readAll(QFile::decodeName(out + "/Sub2/d.csv")), "Sub2/d.csv");
    EXPECT_EQ(readAll(QFile::decodeName(out + "/ctl\x02/x.csv")), "xy");
    // out/B.csv came from tree/B.csv. side/B.csv would have written "xy".
    EXPECT_EQ(readAll(QFile::decodeName(out + "/B.csv")), "B.csv");

    ::unlink(tree + "/bad\xfe.csv"); // QTemporaryDir can't remove names it can't decode
    ::unlink(tree + "/bad\xff/x.csv");
    ::rmdir(tree + "/bad\xff");
}

TEST(CliFolders, OnlyEmptyFoldersAddNoFiles)
{
    QTemporaryDir tmp;
    // The only file lives in the subfolder inner and starts with "~", which the walk leaves out,
    // so the folder yields no files at all.
    ASSERT_TRUE(QDir(tmp.path()).mkpath("empty/inner") && QDir(tmp.path()).mkpath("out"));
    ASSERT_TRUE(makeRawFile(local(tmp.filePath("empty/inner/~only.csv"))));
    for (const bool dryRun : {false, true}) {
        QList<QByteArray> args{"--remove", "quotes", "--output-folder", local(tmp.filePath("out")),
                               local(tmp.filePath("empty"))};
        if (dryRun)
            args.prepend("--dry-run");
        const CliRun r = runCli(args);
        // A named folder with nothing to clean is a usage error, exit 2, in the dry run and the
        // real run alike.
        EXPECT_EQ(r.status, 2) << dryRun;
        EXPECT_EQ(r.err, "cindral-cli: " + local(tmp.filePath("empty")) +
                             ": no files to clean in this folder\n") << dryRun;
        EXPECT_EQ(r.out, "") << dryRun;
    }
}

// Root may list and write anything: the refusals are checked as an unprivileged user.
TEST(CliFolders, UnreadableFolderAndUnwritableOutputAreRefused)
{
    // Asserted rather than skipped: without a way to drop root, this test fails.
    ASSERT_TRUE(canDropRoot()) << "needs runuser to drop root";
    QList<QByteArray> runAs = dropRoot();
    // The folder is made under the system temporary path rather than in the build tree, so that
    // the user nobody can reach it.
    QTemporaryDir tmp(QDir::tempPath() + "/cindral-cli-XXXXXX");
    ASSERT_TRUE(tmp.isValid());
    // As Qt permission flags, 0x7777 sets read, write and execute for owner, user, group and
    // others alike, so the user nobody can work inside.
    ASSERT_TRUE(QFile::setPermissions(tmp.path(), QFileDevice::Permissions(0x7777)));
    const QByteArray root = local(tmp.path());
    // mkdir's mode is cut by the umask, so the modes that matter are set again with chmod below.
    for (const QByteArray folder : {"/locked", "/open", "/out", "/closedout", "/state"})
        ASSERT_EQ(::mkdir(root + folder, 0777), 0);
    ASSERT_TRUE(makeRawFile(root + "/locked/a.csv"));
    ASSERT_TRUE(makeRawFile(root + "/open/b.csv"));
    ASSERT_EQ(::chmod(root + "/out", 0777), 0);
    // locked becomes unreadable to anyone bound by the bits; closedout can be listed and entered
    // but not written.
    ASSERT_EQ(::chmod(root + "/locked", 0), 0);
    ASSERT_EQ(::chmod(root + "/closedout", 0555), 0);
    // The rest applies only when running as root, which is when dropRoot gave a runuser prefix.
    if (!runAs.isEmpty()) {
        // A state folder nobody may write, to keep the old files in for an undo.
        ASSERT_EQ(::chmod(root + "/state", 0777), 0);
        // Appended after runuser's "--", env runs as the user nobody and then execs the program
        // with XDG_STATE_HOME set to that folder.
        runAs += {"/usr/bin/env", "XDG_STATE_HOME=" + root + "/state"};
        // Owned by root, so nobody can't bypass the bits.
        ASSERT_EQ(::chown(root + "/locked", 0, 0), 0);
        // A root-owned folder can't have its mode changed by the user nobody, so its bits bind.
        ASSERT_EQ(::chown(root + "/closedout", 0, 0), 0);
    }

    const QByteArray program = root + "/cindral-cli";
    // Run from this copy, because the build folder may be out of reach for the user nobody.
    ASSERT_TRUE(copyProgramTo(program));
    CliSetup nobody;
    nobody.runAs = runAs;
    nobody.program = program;

    const QList<QByteArray> inputs{root + "/locked", root + "/open"};
    // Only the unreadable folder is reported; open/b.csv, the other input, is still handled.
    const QByteArray lockedLine = "cindral-cli: " + root + "/locked: Permission denied\n";
    for (const bool dryRun : {true, false}) {
        QList<QByteArray> args{"--remove", "quotes", "--output-folder", root + "/out"};
        if (dryRun)
            args.prepend("--dry-run");
        const CliRun r = runCli(args + inputs, nobody);
        EXPECT_EQ(r.status, 1) << dryRun;
        EXPECT_EQ(r.err.toStdString(), lockedLine.toStdString()) << dryRun;
        // The dry run lists b.csv with a count of 0, since "x,y" holds no quotes. The real run
        // lists nothing.
        EXPECT_EQ(r.out.toStdString(),
                  dryRun ? (root + "/open/b.csv\t" + root + "/out/b.csv\t0\n").toStdString() : "");
    }
    // The real run wrote out/b.csv, unchanged in content because there were no quotes to remove.
    EXPECT_EQ(readAll(QFile::decodeName(root + "/out/b.csv")), "x,y");

    const QList<QByteArray> closed{"--remove", "quotes", "--output-folder", root + "/closedout",
                                   root + "/open/b.csv"};
    nobody.program = CINDRAL_CLI;
    const CliRun dry = runCli(QList<QByteArray>{"--dry-run"} + closed, nobody);
    const CliRun real = runCli(closed, nobody);
    EXPECT_EQ(dry.status, 1);
    EXPECT_EQ(real.status, 1);
    EXPECT_EQ(dry.err.toStdString(), real.err.toStdString());
    // Only the start of the message is fixed: it names the input and the refused target, and the
    // cause after it isn't checked.
    EXPECT_TRUE(dry.err.startsWith("cindral-cli: " + root + "/open/b.csv: cannot write " + root +
                                   "/closedout/b.csv: ")) << dry.err.toStdString();
    // closedout stays empty: neither run left a temporary file there.
    EXPECT_EQ(entriesOf(QFile::decodeName(root + "/closedout")), "");
    ::chmod(root + "/locked", 0700);
}

TEST(CliManyFiles, FailuresReportedInInputOrderWhileFilesRunTogether)
{
    QTemporaryDir tmp;
    QDir root(tmp.path());
    ASSERT_TRUE(root.mkpath("in") && root.mkpath("out/f7.csv")); // f7's output is a folder
    // RemoveOption::Option1 with ReplaceSemiColon is what "--remove commas --with semi-colon"
    // parses to, so TransformBlock gives each expected output.
    const RemoveChoice choice{RemoveOption::Option1, ReplaceSemiColon, {}};
    // A large first file, so that the small ones after it finish first.
    QList<QByteArray> args{"--remove", "commas", "--with", "semi-colon", "--output-folder",
                           local(tmp.filePath("out"))};
    QList<QByteArray> texts;
    for (int i = 0; i < 120; ++i) {
        const QByteArray text = i == 0 ? QByteArray("a,b, c,,\r\n").repeated(2 << 20)
                                       : "file " + QByteArray::number(i) + ",x,\n";
        texts.append(text);
        const QString path = tmp.filePath(QStringLiteral("in/f%1.csv").arg(i));
        if (i != 3 && i != 90) { // f3 and f90 are missing
            ASSERT_TRUE(writeFile(path, text));
        }
        // Missing files still go on the command line, so their messages have a place in argument
        // order.
        args.append(local(path));
    }

    const CliRun r = runCli(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const auto in = [&](int i) { return local(tmp.filePath(QStringLiteral("in/f%1.csv").arg(i))); };
    // Messages follow input order (f3, f7, f90) even though f7 and later files may finish before
    // f0 does.
    EXPECT_EQ(r.err, "cindral-cli: " + in(3) + ": File not found\n" +
                         "cindral-cli: " + in(7) + ": cannot write " +
                         local(tmp.filePath("out/f7.csv")) + ": Is a folder\n" +
                         "cindral-cli: " + in(90) + ": File not found\n");
    for (int i = 0; i < 120; ++i) {
        if (i == 3 || i == 7 || i == 90)
            continue;
        // Every other output must equal TransformBlock of its own text.
        ASSERT_EQ(readAll(tmp.filePath(QStringLiteral("out/f%1.csv").arg(i))),
                  TransformBlock(texts[i], choice))
            << i;
    }
    // The missing f3 produced nothing, and f7's blocking folder stayed empty, with no temporary
    // file inside.
    EXPECT_FALSE(QFile::exists(tmp.filePath("out/f3.csv")));
    EXPECT_EQ(QDir(tmp.filePath("out/f7.csv")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList());
}

TEST(CliManyFiles, FilesThatShareAPathAreRefusedOrDoneInOrder)
{
    // in/a.csv would overwrite out/a.csv, a later input; in2/b.csv would overwrite what
    // in/b.csv wrote; out/c.csv is listed twice and cleaned twice, the second time from what the
    // first wrote. The first of each pair is large, so that done side by side the second would
    // be read or written before it is finished.
    QTemporaryDir tmp;
    QDir root(tmp.path());
    ASSERT_TRUE(root.mkpath("in") && root.mkpath("in2") && root.mkpath("out"));
    // RemoveOption::Option1 with ReplaceCommaSpace is what "--remove commas --with comma-space"
    // parses to.
    const RemoveChoice choice{RemoveOption::Option1, ReplaceCommaSpace, {}};
    // 1 << 20 copies of a 6-byte line make 6 MiB. The b text below makes 8 MiB the same way.
    const QByteArray large = QByteArray("1,2,3\n").repeated(1 << 20);
    const QByteArray b = QByteArray("first,b\n").repeated(1 << 20);
    ASSERT_TRUE(writeFile(tmp.filePath("in/a.csv"), large));
    ASSERT_TRUE(writeFile(tmp.filePath("out/a.csv"), "old,a"));
    ASSERT_TRUE(writeFile(tmp.filePath("in/b.csv"), b));
    ASSERT_TRUE(writeFile(tmp.filePath("in2/b.csv"), "second,b\n"));
    ASSERT_TRUE(writeFile(tmp.filePath("out/c.csv"), large));
    const auto path = [&](const char* name) { return local(tmp.filePath(name)); };
    QList<QByteArray> args{"--remove", "commas", "--with", "comma-space", "--output-folder",
                           path("out"), path("in/a.csv"), path("out/a.csv"), path("in/b.csv"),
                           path("in2/b.csv"), path("out/c.csv"), path("out/c.csv")};
    // Forty small inputs follow. The last one's output, checked at the end, shows the run went on
    // past the refusals.
    for (int i = 0; i < 40; ++i) {
        const QString g = tmp.filePath(QStringLiteral("in/g%1.csv").arg(i));
        ASSERT_TRUE(writeFile(g, "g,"));
        args.append(local(g));
    }

    const CliRun r = runCli(args);
    EXPECT_EQ(r.status, 1);
    const QByteArray same = ": Another file of this run has the same name\n";
    // in/a.csv is refused because its target, out/a.csv, is itself a later input. in2/b.csv is
    // refused because in/b.csv already writes out/b.csv. The doubled out/c.csv is not refused.
    EXPECT_EQ(r.err.toStdString(),
              ("cindral-cli: " + path("in/a.csv") + ": cannot write " + path("out/a.csv") + same +
               "cindral-cli: " + path("in2/b.csv") + ": cannot write " + path("out/b.csv") + same)
                  .toStdString());
    // out/a.csv, kept as an input, is cleaned with comma-space: "old,a" becomes "old, a".
    EXPECT_EQ(readAll(tmp.filePath("out/a.csv")), "old, a");
    EXPECT_TRUE(readAll(tmp.filePath("out/b.csv")) == TransformBlock(b, choice));
    // The second out/c.csv read what the first had written, so the result is the transform applied
    // twice.
    EXPECT_TRUE(readAll(tmp.filePath("out/c.csv")) ==
                TransformBlock(TransformBlock(large, choice), choice));
    // The refused in/a.csv is still the same bytes.
    EXPECT_EQ(readAll(tmp.filePath("in/a.csv")), large);
    EXPECT_EQ(readAll(tmp.filePath("out/g39.csv")), "g, ");
}

TEST(CliFolders, TreesAreMirroredSoAFolderCanBeCleanedInPlace)
{
    // Flattened, the three data.csv would land on one name; mirrored, each keeps its place.
    QTemporaryDir tmp;
    ASSERT_TRUE(QDir(tmp.path()).mkpath("t/a") && QDir(tmp.path()).mkpath("t/b"));
    const auto path = [&](const char* name) { return local(tmp.filePath(name)); };
    ASSERT_TRUE(writeFile(tmp.filePath("t/data.csv"), "root,1\n"));
    ASSERT_TRUE(writeFile(tmp.filePath("t/a/data.csv"), "a,1\n"));
    ASSERT_TRUE(writeFile(tmp.filePath("t/b/data.csv"), "b,1\n"));

    // o/new doesn't exist yet; the run makes it and mirrors t, with its subfolders, beneath it.
    const CliRun copy = runCli({"--remove", "commas", "--output-folder", path("o/new"), path("t")});
    EXPECT_EQ(copy.status, 0) << copy.err.toStdString();
    EXPECT_EQ(readAll(tmp.filePath("o/new/data.csv")), "root1\n");
    EXPECT_EQ(readAll(tmp.filePath("o/new/a/data.csv")), "a1\n");
    EXPECT_EQ(readAll(tmp.filePath("o/new/b/data.csv")), "b1\n");

    // With the output folder equal to the tree, every file is cleaned in place.
    const CliRun inPlace = runCli({"--remove", "commas", "--with", "semi-colon", "--output-folder",
                                   path("t"), path("t")});
    EXPECT_EQ(inPlace.status, 0) << inPlace.err.toStdString();
    EXPECT_EQ(inPlace.err, "");
    EXPECT_EQ(readAll(tmp.filePath("t/data.csv")), "root;1\n");
    EXPECT_EQ(readAll(tmp.filePath("t/a/data.csv")), "a;1\n");
    EXPECT_EQ(readAll(tmp.filePath("t/b/data.csv")), "b;1\n");
    // No extra entries are left behind by the in-place writes.
    EXPECT_EQ(entriesOf(tmp.filePath("t")), "a | b | data.csv");

    // Named files keep the flat rule: a/data.csv would replace the root file, a later input.
    const CliRun flat = runCli({"--remove", "commas", "--output-folder", path("t"),
                                path("t/a/data.csv"), path("t/data.csv")});
    // The named t/a/data.csv maps to t/data.csv by its name alone, and t/data.csv is also a later
    // input. So it is refused, and both files keep their semi-colon results from the run above.
    EXPECT_EQ(flat.status, 1);
    EXPECT_EQ(flat.err, "cindral-cli: " + path("t/a/data.csv") + ": cannot write " +
                            path("t/data.csv") + ": Another file of this run has the same name\n");
    EXPECT_EQ(readAll(tmp.filePath("t/data.csv")), "root;1\n");
    EXPECT_EQ(readAll(tmp.filePath("t/a/data.csv")), "a;1\n");
}

TEST(CliFolders, FilesThatAreNotTextAreSkippedWithoutFailing)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(QDir(tmp.path()).mkpath("in/sub") && QDir(tmp.path()).mkpath("out/sub"));
    const auto path = [&](const char* name) { return local(tmp.filePath(name)); };
    // The NUL byte among the commas makes the program treat this file as not text, as the expected
    // skip messages show.
    const QByteArray binary = QByteArray("PK,\x03\x04,") + QByteArray(1, '\0') + ",rest,";
    ASSERT_TRUE(writeFile(tmp.filePath("in/sheet.xlsx"), binary));
    ASSERT_TRUE(writeFile(tmp.filePath("in/sub/a.csv"), "a,b\n"));
    ASSERT_TRUE(writeFile(tmp.filePath("out/sheet.xlsx"), "old target"));
    // Both binary files would write out/sheet.xlsx, a later input; skipped, they write nothing,
    // so neither is refused.
    ASSERT_TRUE(writeFile(tmp.filePath("out/sub/sheet.xlsx"), binary));
    // Inputs: a binary file already inside out, the folder in, and out/sheet.xlsx, which holds
    // plain text and is a target either binary would have written.
    const QList<QByteArray> args{"--remove", "commas", "--output-folder", path("out"),
                                 path("out/sub/sheet.xlsx"), path("in"), path("out/sheet.xlsx")};
    // Skip messages follow input order: the named binary first, then the one found in the folder.
    const QByteArray skipped = "cindral-cli: " + path("out/sub/sheet.xlsx") +
                               ": not a text file, skipped\n"
                               "cindral-cli: " + path("in/sheet.xlsx") + ": not a text file, skipped\n";

    const CliRun dry = runCli(QList<QByteArray>{"--dry-run"} + args);
    // Skipped files don't fail the run, so the exit code is 0 in both runs.
    EXPECT_EQ(dry.status, 0);
    EXPECT_EQ(dry.err.toStdString(), skipped.toStdString());
    // out/sheet.xlsx is text, so it is listed onto itself with 0 commas. The binaries aren't
    // listed.
    EXPECT_EQ(dry.out.toStdString(),
              (path("in/sub/a.csv") + "\t" + path("out/sub/a.csv") + "\t1\n" +
               path("out/sheet.xlsx") + "\t" + path("out/sheet.xlsx") + "\t0\n").toStdString());

    const CliRun real = runCli(args);
    EXPECT_EQ(real.status, 0);
    EXPECT_EQ(real.err.toStdString(), skipped.toStdString());
    // Neither binary wrote anything, so out/sheet.xlsx keeps its text and no refusal was needed.
    EXPECT_EQ(readAll(tmp.filePath("out/sheet.xlsx")), "old target");
    EXPECT_EQ(readAll(tmp.filePath("in/sheet.xlsx")), binary);
    EXPECT_EQ(readAll(tmp.filePath("out/sub/sheet.xlsx")), binary);
    EXPECT_EQ(readAll(tmp.filePath("out/sub/a.csv")), "ab\n");
}

TEST(CliFolders, FilesThatAreNotTextMakeNoFoldersInTheMirror)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(QDir(tmp.path()).mkpath("in/img") && QDir(tmp.path()).mkpath("in/blocked") &&
                QDir(tmp.path()).mkpath("in/text") && QDir(tmp.path()).mkpath("out"));
    const auto path = [&](const char* name) { return local(tmp.filePath(name)); };
    const QByteArray binary = QByteArray("\x89PNG,") + QByteArray(1, '\0') + ",";
    ASSERT_TRUE(writeFile(tmp.filePath("in/img/a.png"), binary));
    ASSERT_TRUE(writeFile(tmp.filePath("in/blocked/b.png"), binary));
    ASSERT_TRUE(writeFile(tmp.filePath("in/text/c.csv"), "c,d\n"));
    // A file where the mirror's folder would go: only a text file needs that folder.
    ASSERT_TRUE(writeFile(tmp.filePath("out/blocked"), "a file"));
    // The only input is the folder in; its mirror under out must be made only where a text file
    // needs it.
    const QList<QByteArray> args{"--remove", "commas", "--output-folder", path("out"), path("in")};
    const QByteArray skipped = "cindral-cli: " + path("in/blocked/b.png") +
                               ": not a text file, skipped\n"
                               "cindral-cli: " + path("in/img/a.png") + ": not a text file, skipped\n";

    const CliRun dry = runCli(QList<QByteArray>{"--dry-run"} + args);
    EXPECT_EQ(dry.status, 0);
    EXPECT_EQ(dry.err.toStdString(), skipped.toStdString());
    // Only the text file is listed. blocked/b.png would need out/blocked to be a folder, but since
    // it is skipped, the file standing there is no obstacle.
    EXPECT_EQ(dry.out, path("in/text/c.csv") + "\t" + path("out/text/c.csv") + "\t1\n");

    const CliRun real = runCli(args);
    EXPECT_EQ(real.status, 0);
    EXPECT_EQ(real.err.toStdString(), skipped.toStdString());
    // No folder out/img was made for the skipped png, and out/blocked is still the test's file.
    EXPECT_EQ(entriesOf(tmp.filePath("out")), "blocked | text");
    EXPECT_EQ(readAll(tmp.filePath("out/blocked")), "a file");
    EXPECT_EQ(readAll(tmp.filePath("out/text/c.csv")), "cd\n");
}

namespace {

// A file's bytes by a name that need not decode; a marker when it can't be read.
QByteArray readRaw(const QByteArray& path)
{
    QByteArray data;
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return "<unreadable>";
    char buffer[4096];
    // Reads in 4 KiB chunks until read returns 0 or fails. A failure partway returns what was read
    // so far.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        data.append(buffer, n);
    ::close(fd);
    return data;
}

// Every file of a tree, hidden ones too, with its bytes.
QMap<QString, QByteArray> filesOf(const QString& folder)
{
    QMap<QString, QByteArray> files;
    // Files only, including hidden and system ones, in every subfolder.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keys are relative paths, made by cutting the folder's length plus one slash:
        // ".../proj/sub/b.csv" becomes "sub/b.csv".
        files.insert(path.mid(folder.size() + 1), readAll(path));
    }
    return files;
}

} // namespace

// A tree cleaned in place leaves its version-control folder and other hidden or "~" names alone;
// --hidden takes the hidden ones too.
TEST(CliFolders, HiddenFoldersStayOutUnlessAsked)
{
    QTemporaryDir tmp;
    const auto path = [&](const QString& name) { return tmp.filePath(name); };
    // hidden marks the files that --hidden alone adds. Names starting with "~", or under such a
    // folder, are false: they stay out even with --hidden, including .git/~x/y.csv.
    const struct { const char* name; QByteArray text; bool hidden; } files[] = {
        {"proj/a.csv", "\"q\",1\n", false},
        {"proj/sub/b.csv", "\"b\"\n", false},
        {"proj/.git/config", "[remote \"origin\"]\n\turl = x\n", true},
        {"proj/.git/hooks/pre-commit.sample", "echo \"hi\"\n", true},
        {"proj/.env", "KEY=\"v\"\n", true},
        {"proj/sub/.cache/c.csv", "\"c\"\n", true},
        {"proj/~lock/l.csv", "\"l\"\n", false},
        {"proj/~tmp.csv", "\"t\"\n", false},
        {"proj/.git/~x/y.csv", "\"y\"\n", false},
    };
    for (const auto& f : files) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path(f.name)).absolutePath()));
        ASSERT_TRUE(writeFile(path(f.name), f.text));
    }
    const QByteArray proj = local(path("proj"));
    const QMap<QString, QByteArray> before = filesOf(path("proj"));
    // The output folder is the tree itself, so the run cleans in place.
    const QList<QByteArray> args{"--remove", "quotes", "--output-folder", proj, proj};

    const CliRun dry = runCli(QList<QByteArray>{"--dry-run"} + args);
    EXPECT_EQ(dry.status, 0) << dry.err.toStdString();
    // Only the two plain files are listed, each with 2 quotes.
    EXPECT_EQ(dry.out, proj + "/a.csv\t" + proj + "/a.csv\t2\n" + proj + "/sub/b.csv\t" + proj +
                           "/sub/b.csv\t2\n");
    const CliRun real = runCli(args);
    EXPECT_EQ(real.status, 0) << real.err.toStdString();
    EXPECT_EQ(real.err, "");
    // Every file except those two must be byte for byte as it was before.
    QMap<QString, QByteArray> expected = before;
    expected["a.csv"] = "q,1\n";
    expected["sub/b.csv"] = "b\n";
    EXPECT_EQ(filesOf(path("proj")), expected);

    // Run again with --hidden. The hidden files lose their quotes now, and the two plain files,
    // already cleaned, stay as they are.
    const CliRun hidden = runCli(QList<QByteArray>{"--hidden"} + args);
    EXPECT_EQ(hidden.status, 0) << hidden.err.toStdString();
    for (const auto& f : files) {
        QByteArray text = f.text;
        if (f.hidden)
            text.replace('"', "");
        else if (!QByteArray(f.name).contains('~'))
            text = expected.value(QString::fromUtf8(f.name).mid(5));
        EXPECT_EQ(readAll(path(f.name)), text) << f.name;
    }
}

// The output folder inside the tree is not walked by the next run: no clean/clean, and
// clean/jan.csv follows its input.
TEST(CliFolders, AnOutputFolderInsideTheTreeIsNotWalked)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(QDir(tmp.path()).mkpath("exports/q1"));
    const QByteArray exports = local(tmp.filePath("exports"));
    ASSERT_TRUE(writeFile(tmp.filePath("exports/q1/mar.csv"), "m,1\n"));
    // The output folder, clean, lies inside the tree being cleaned.
    const QList<QByteArray> args{"--remove", "commas", "--output-folder", exports + "/clean",
                                 exports};
    // Three runs over the same tree. If clean were walked, each run would pick up the previous
    // output and add clean/clean.
    for (int run = 1; run <= 3; ++run) {
        // jan.csv changes every run, so each output shows it follows the current input.
        const QByteArray jan = "jan," + QByteArray::number(run) + "\n";
        ASSERT_TRUE(writeFile(tmp.filePath("exports/jan.csv"), jan));
        if (run == 3) {
            // By the third run clean holds results, yet the dry run still lists only jan.csv and
            // q1/mar.csv.
            const CliRun dry = runCli(QList<QByteArray>{"--dry-run"} + args);
            EXPECT_EQ(dry.status, 0) << dry.err.toStdString();
            EXPECT_EQ(dry.out, exports + "/jan.csv\t" + exports + "/clean/jan.csv\t1\n" + exports +
                                   "/q1/mar.csv\t" + exports + "/clean/q1/mar.csv\t1\n");
        }
        const CliRun r = runCli(args);
        EXPECT_EQ(r.status, 0) << run << r.err.toStdString();
        EXPECT_EQ(r.err, "") << run;
        // clean holds exactly jan.csv and q1 after every run.
        EXPECT_EQ(entriesOf(tmp.filePath("exports/clean")), "jan.csv | q1") << run;
        EXPECT_EQ(readAll(tmp.filePath("exports/clean/jan.csv")), "jan" + QByteArray::number(run) + "\n")
            << run;
        EXPECT_EQ(readAll(tmp.filePath("exports/clean/q1/mar.csv")), "m1\n") << run;
    }
    // The tree gained only the clean folder.
    EXPECT_EQ(entriesOf(tmp.filePath("exports")), "clean | jan.csv | q1");
}

// Links to one file, and a link beside its target: the walk takes the file once, at the first
// place it meets it, in place and into another folder. A hard link is a name of its own: a
// replacement gives each name its own file, so each is cleaned once.
TEST(CliFolders, AFileAWalkMeetsTwiceIsCleanedOnce)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(QDir(tmp.path()).mkpath("t/sub"));
    const auto path = [&](const char* name) { return local(tmp.filePath(name)); };
    ASSERT_TRUE(writeFile(tmp.filePath("t/a.csv"), "a,b\n"));
    // 0link.csv and zlink.csv link to a.csv and sort before and after it. sub/a.csv links back to
    // it, and sub/hard.csv is a hard link to it.
    ASSERT_EQ(::symlink("a.csv", path("t/0link.csv")), 0);
    ASSERT_EQ(::symlink("a.csv", path("t/zlink.csv")), 0);
    ASSERT_EQ(::symlink("../a.csv", path("t/sub/a.csv")), 0);
    ASSERT_EQ(::link(path("t/a.csv"), path("t/sub/hard.csv")), 0);
    ASSERT_TRUE(writeFile(tmp.filePath("t/sub/own.csv"), "o,p\n"));

    const QList<QByteArray> copy{"--remove", "commas", "--with", "comma-space", "--output-folder",
                                 path("out"), path("t")};
    const CliRun dry = runCli(QList<QByteArray>{"--dry-run"} + copy);
    EXPECT_EQ(dry.status, 0) << dry.err.toStdString();
    // The walk meets a.csv first as 0link.csv, so a.csv, zlink.csv and sub/a.csv aren't listed
    // again. The hard link is listed as a name of its own.
    EXPECT_EQ(dry.out, path("t/0link.csv") + "\t" + path("out/0link.csv") + "\t1\n" +
                           path("t/sub/hard.csv") + "\t" + path("out/sub/hard.csv") + "\t1\n" +
                           path("t/sub/own.csv") + "\t" + path("out/sub/own.csv") + "\t1\n");
    const CliRun copied = runCli(copy);
    EXPECT_EQ(copied.status, 0) << copied.err.toStdString();
    // The copy holds 0link.csv but no a.csv or zlink.csv.
    EXPECT_EQ(entriesOf(tmp.filePath("out")), "0link.csv | sub");
    EXPECT_EQ(entriesOf(tmp.filePath("out/sub")), "hard.csv | own.csv");
    EXPECT_EQ(readAll(tmp.filePath("out/0link.csv")), "a, b\n");
    EXPECT_EQ(readAll(tmp.filePath("out/sub/hard.csv")), "a, b\n");

    const CliRun inPlace = runCli({"--remove", "commas", "--with", "comma-space",
                                   "--output-folder", path("t"), path("t")});
    EXPECT_EQ(inPlace.status, 0) << inPlace.err.toStdString();
    EXPECT_EQ(inPlace.err, "");
    // a.csv was cleaned once. A second pass would have replaced the comma in "a, b" again and
    // added a second space.
    EXPECT_EQ(readAll(tmp.filePath("t/a.csv")), "a, b\n");
    EXPECT_EQ(readAll(tmp.filePath("t/sub/own.csv")), "o, p\n");
    // Though a hard link to a.csv, hard.csv was cleaned by itself. Both read "a, b", once each.
    EXPECT_EQ(readAll(tmp.filePath("t/sub/hard.csv")), "a, b\n");
    // zlink.csv is still a link to a.csv.
    EXPECT_EQ(QFileInfo(tmp.filePath("t/zlink.csv")).symLinkTarget(), tmp.filePath("t/a.csv"));
}

// Root lists any folder: the walk's gaps are made as an unprivileged user. Each folder it can't
// list and each name that doesn't decode is reported, the rest of the tree is cleaned, and the
// run fails, in a dry run alike; names with '?', a tab or a control character are cleaned.
TEST(CliFolders, GapsInAWalkAreReportedAndTheRestCleaned)
{
    // Asserted rather than skipped: without a way to drop root, this test fails.
    ASSERT_TRUE(canDropRoot()) << "needs runuser to drop root";
    QList<QByteArray> runAs = dropRoot();
    QTemporaryDir tmp(QDir::tempPath() + "/cindral-cli-XXXXXX");
    ASSERT_TRUE(tmp.isValid());
    ASSERT_TRUE(QFile::setPermissions(tmp.path(), QFileDevice::Permissions(0x7777)));
    const QByteArray root = local(tmp.path());
    const QByteArray t = root + "/t";
    // Everything open to all, whatever the umask: nobody cleans the tree in place.
    for (const QByteArray folder : {"/state", "/t", "/t/locked", "/t/q?", "/t/tab\tdir",
                                    "/t/ctl\x02", "/t/bad\xff", "/t/\xc3\xa9t\xc3\xa9"}) {
        // The chmod puts back any bits the umask took from mkdir's 0777.
        ASSERT_EQ(::mkdir(root + folder, 0777), 0) << folder.constData();
        ASSERT_EQ(::chmod(root + folder, 0777), 0);
    }
    // These files, under the plain and unusual folder names, are expected to lose their quotes.
    const QList<QByteArray> cleaned{"/a.csv", "/q?/q.csv", "/tab\tdir/t.csv", "/ctl\x02/c.csv",
                                    "/\xc3\xa9t\xc3\xa9/e.csv", "/z.csv"};
    // These sit behind the locked folder or under names that don't decode, so they keep their
    // quotes.
    const QList<QByteArray> untouched{"/locked/x.csv", "/bad\xff/b.csv", "/bad\xfe.csv"};
    for (const QByteArray& name : cleaned + untouched) {
        ASSERT_TRUE(makeRawFile(t + name, "\"x\"\n")) << name.constData();
        ASSERT_EQ(::chmod(t + name, 0666), 0);
    }
    // The user nobody can't list locked; for root the chown below makes that hold too.
    ASSERT_EQ(::chmod(t + "/locked", 0), 0);
    if (!runAs.isEmpty()) {
        ASSERT_EQ(::chown(t + "/locked", 0, 0), 0); // owned by root, so nobody can't bypass it
        runAs += {"/usr/bin/env", "XDG_STATE_HOME=" + root + "/state"};
    }
    // The destructor reopens locked and removes the undecodable names even when an assertion ends
    // the test early, so QTemporaryDir can delete the rest.
    struct Cleanup
    {
        QByteArray t;
        ~Cleanup()
        {
            ::chmod(t + "/locked", 0700);
            ::unlink(t + "/bad\xfe.csv"); // QTemporaryDir can't remove names it can't decode
            ::unlink(t + "/bad\xff/b.csv");
            ::rmdir(t + "/bad\xff");
        }
    } cleanup{t};

    const QByteArray program = root + "/cindral-cli";
    ASSERT_TRUE(copyProgramTo(program));
    CliSetup nobody;
    nobody.runAs = runAs;
    nobody.program = program;
    // Qt decodes names as UTF-8 in the C locale too: the same names pass and the same fail.
    CliSetup cLocale = nobody;
    // LC_ALL=C is added after the env already in nobody's prefix. The dry run below is expected to
    // print the same under both setups.
    cLocale.runAs += {"/usr/bin/env", "LC_ALL=C"};

    const QList<QByteArray> args{"--remove", "quotes", "--output-folder", t, t};
    const QByteArray undecodable = ": Name has bytes that are not valid in the locale's encoding\n";
    // Each folder the walk can't list and each name that doesn't decode gives one line, and the
    // run fails.
    const QByteArray gaps = "cindral-cli: " + t + "/bad\xff" + undecodable + "cindral-cli: " + t +
                            "/bad\xfe.csv" + undecodable + "cindral-cli: " + t +
                            "/locked: Permission denied\n";
    QByteArray listed;
    // Dry-run order: the top-level files a.csv and z.csv first, then the files inside folders.
    // Each file is its own target with a count of 2 quotes.
    for (const QByteArray name : {"/a.csv", "/z.csv", "/ctl\x02/c.csv", "/q?/q.csv",
                                  "/tab\tdir/t.csv", "/\xc3\xa9t\xc3\xa9/e.csv"})
        listed += t + name + "\t" + t + name + "\t2\n";
    for (const CliSetup& setup : {cLocale, nobody}) {
        const CliRun dry = runCli(QList<QByteArray>{"--dry-run"} + args, setup);
        EXPECT_EQ(dry.status, 1);
        EXPECT_EQ(dry.err.toStdString(), gaps.toStdString());
        EXPECT_EQ(dry.out.toStdString(), listed.toStdString());
    }
    // The real run, as the user nobody, reports the same gaps and cleans the rest in place.
    const CliRun real = runCli(args, nobody);
    EXPECT_EQ(real.status, 1);
    EXPECT_EQ(real.err.toStdString(), gaps.toStdString());
    for (const QByteArray& name : cleaned)
        EXPECT_EQ(readRaw(t + name), "x\n") << name.constData();
    ::chmod(t + "/locked", 0700);
    // After locked was reopened so the test can read it, the untouched files still hold their
    // quotes.
    for (const QByteArray& name : untouched)
        EXPECT_EQ(readRaw(t + name), "\"x\"\n") << name.constData();

    // On a terminal what doesn't decode shows as '?', like a control character.
    CliSetup terminal;
    // Standard error on a terminal, with no runAs prefix.
    terminal.terminal = true;
    const CliRun shown = runCli(QList<QByteArray>{"--dry-run"} + args, terminal);
    // chopped(1) drops the message's newline, because the terminal turns each line end into CR LF.
    EXPECT_TRUE(shown.err.contains("cindral-cli: " + t + "/bad?" + undecodable.chopped(1) +
                                   "\r\ncindral-cli: " + t + "/bad?.csv" +
                                   undecodable.chopped(1) + "\r\n"))
        << shown.err.toStdString();
}

namespace {

// The result of pipeThrough. Unlike CliRun it has no standard output field, since output goes to a
// named file.
struct Piped
{
    int status = -1;
    QByteArray err;
    long peakKiB = -1; // the program's peak memory once all of the input was handed over
};

// Runs cindral-cli with `input` written into its standard input through a pipe and its
// standard output going to `output`. The peak is read while the program still waits for the
// end of the input, so it covers every byte but the pipe's last buffer.
Piped pipeThrough(const QList<QByteArray>& args, const QString& input, const QString& output)
{
    QTemporaryDir tmp;
    const QByteArray errPath = QFile::encodeName(tmp.filePath("err"));
    const QByteArray outPath = QFile::encodeName(output);
    // The child reads the pipe as standard input. The parent writes the input into the other end
    // and closes it only after sampling memory, so the program is still waiting for more at the
    // sample.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    // No prefix command: argv starts with the program itself.
    std::vector<char*> argv{const_cast<char*>(CINDRAL_CLI)};
    for (const QByteArray& a : args)
        argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    // The child closes its copy of the write end. Otherwise it would hold its own input open and
    // never see the end of it.
    if (child == 0) {
        ::dup2(pipeFds[0], STDIN_FILENO);
        ::dup2(::open(outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
        ::dup2(::open(errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
        ::close(pipeFds[1]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[0]);
    Piped result;
    QFile in(input);
    // The input goes in 1 MiB pieces. A failed open, an empty read or a short write stops the
    // feeding and skips the memory sample.
    bool fed = in.open(QIODevice::ReadOnly);
    while (fed && !in.atEnd()) {
        const QByteArray piece = in.read(1 << 20);
        fed = !piece.isEmpty() && ::write(pipeFds[1], piece.constData(), size_t(piece.size())) == piece.size();
    }
    // The child's /proc status file. VmHWM is its peak resident size in kB.
    QFile status(QStringLiteral("/proc/%1/status").arg(child));
    if (fed && status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            // After the "VmHWM:" label, the value is trimmed and its first word kept, dropping the
            // kB unit.
            if (line.startsWith("VmHWM:"))
                result.peakKiB = line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    ::close(pipeFds[1]);
    int code = 0;
    ::waitpid(child, &code, 0);
    // A child that exited normally gives its code; one ended by a signal maps to -1.
    result.status = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
    result.err = readAll(QFile::decodeName(errPath));
    return result;
}

} // namespace

// Blocks of every kind of text, so that commas, comma-spaces, CR LF pairs and quotes fall on
// read boundaries, written as `mebibytes` of text.
void writeMixedText(const QString& path, int mebibytes)
{
    QByteArray block;
    // Lines with a quoted number, a comma-space, a double comma, CR LF, then i % 97 commas. So
    // runs of 0 to 96 commas appear, and the block grows to just past 1000000 bytes.
    for (int i = 0; block.size() < 1000000; ++i)
        block += "\"" + QByteArray::number(i) + "\", x,, y,\r\n" + QByteArray(i % 97, ',') + "z,\n";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Whole blocks are written until mebibytes << 20 is reached, so the file may run past that by
    // up to one block.
    for (qint64 size = 0; size < (qint64(mebibytes) << 20); size += block.size())
        ASSERT_EQ(file.write(block), block.size());
}

TEST(CliFilter, StandardInputIsCleanedToStandardOutputAsAFileIs)
{
    QTemporaryDir tmp;
    const QString input = tmp.filePath("in.csv");
    writeMixedText(input, 2);
    // Each case pairs the arguments with the RemoveChoice they parse to, so TransformBlock gives
    // the expected bytes.
    const struct { QList<QByteArray> args; RemoveChoice choice; } cases[] = {
        {{"--remove", "commas", "--with", "semi-colon"}, {RemoveOption::Option1, ReplaceSemiColon, {}}},
        {{"--remove", "comma-spaces", "--custom", " | "}, {RemoveOption::Option2, ReplaceCustom, " | "}},
        {{"--remove", "trailing-commas"}, {RemoveOption::Option3, -1, {}}},
        {{"--remove", "quotes"}, {RemoveOption::Option4, -1, {}}},
    };
    const QByteArray text = readAll(input);
    for (const auto& c : cases) {
        // args[1], the --remove value, names both the filter's output file and the run's output
        // folder.
        const QString name = c.args[1];
        const Piped filter = pipeThrough(c.args + QList<QByteArray>{"-"}, input, tmp.filePath(name + ".out"));
        EXPECT_EQ(filter.status, 0) << name.toStdString();
        EXPECT_EQ(filter.err, "") << name.toStdString();
        const CliRun file =
            runCli(c.args + QList<QByteArray>{"--output-folder", local(tmp.filePath(name)), local(input)});
        EXPECT_EQ(file.status, 0) << file.err.toStdString();

        const QByteArray filtered = readAll(tmp.filePath(name + ".out"));
        // The filter must produce what the file run produces, and both must equal TransformBlock
        // of the whole text.
        EXPECT_TRUE(filtered == readAll(tmp.filePath(name + "/in.csv"))) << name.toStdString();
        const QByteArray expected = TransformBlock(text, c.choice);
        EXPECT_TRUE(filtered == expected) << name.toStdString() << ": " << filtered.size()
                                          << " bytes, expected " << expected.size();
    }
}

TEST(CliFilter, WhereTakesTheCommasOfQuotedFieldsOrTheDelimiters)
{
    QTemporaryDir tmp;
    const QString input = tmp.filePath("in.csv");
    ASSERT_TRUE(writeFile(input, "id,name,amount\r\n7,\"Smith, John\",\"1,234.56\"\r\n"));
    // inside-quotes drops only the commas within quoted fields, and outside-quotes replaces only
    // the delimiters. With comma-spaces and a custom " ", only ", " inside quotes changes, and
    // "1,234.56" keeps its comma.
    const struct { QList<QByteArray> args; QByteArray out; } cases[] = {
        {{"--remove", "commas", "--where", "inside-quotes"},
         "id,name,amount\r\n7,\"Smith John\",\"1234.56\"\r\n"},
        {{"--remove", "commas", "--with", "semi-colon", "--where", "outside-quotes"},
         "id;name;amount\r\n7;\"Smith, John\";\"1,234.56\"\r\n"},
        {{"--remove", "comma-spaces", "--custom", " ", "--where", "inside-quotes"},
         "id,name,amount\r\n7,\"Smith John\",\"1,234.56\"\r\n"},
    };
    for (const auto& c : cases) {
        const Piped filter = pipeThrough(c.args + QList<QByteArray>{"-"}, input, tmp.filePath("out"));
        EXPECT_EQ(filter.status, 0) << filter.err.toStdString();
        EXPECT_EQ(readAll(tmp.filePath("out")), c.out) << c.args.join(' ').toStdString();
    }
    // --where with quotes is a usage error, exit 2, and nothing is written.
    const CliRun refused = runCli({"--remove", "quotes", "--where", "inside-quotes", "--output-folder",
                                   local(tmp.filePath("d")), local(input)});
    EXPECT_EQ(refused.status, 2);
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("d/in.csv")));
}

TEST(CliFilter, UnicodeTextIsCleanedInItsOwnCodeUnits)
{
    // Long enough that code units and CR LF pairs straddle read boundaries.
    QTemporaryDir tmp;
    // Characters outside ASCII, one of them outside the 16-bit range, sit among commas,
    // comma-spaces, CR LF and LF. 20000 copies give a long text.
    const QString line = QStringLiteral("name,\"K\u00f6ln\", x,,\r\n\u2c2c, \U0001f600,\n");
    const QString mark = QStringLiteral("\ufeff");
    const QString text = mark + line.repeated(20000);
    const QList<QByteArray> args{"--remove", "commas", "--custom", "; "};
    const RemoveChoice choice{RemoveOption::Option1, ReplaceCustom, "; "};
    const QString input = tmp.filePath("in.csv");
    // Each encoding is checked through the filter and through a file run.
    for (const TextEncoding encoding : unitEncodings) {
        const std::string name = nameOf(encoding);
        ASSERT_TRUE(writeFile(input, encoded(text, encoding)));
        const Piped filter = pipeThrough(args + QList<QByteArray>{"-"}, input, tmp.filePath("filtered"));
        EXPECT_EQ(filter.status, 0) << name;
        EXPECT_EQ(filter.err, "") << name;
        const CliRun file = runCli(args + QList<QByteArray>{"--output-folder", local(tmp.filePath("out")), local(input)});
        EXPECT_EQ(file.status, 0) << name << file.err.toStdString();
        // The UTF-8 result in this encoding (decoding UTF-8 drops a mark: it is added apart).
        const QByteArray expected =
            encoded(mark + QString::fromUtf8(TransformBlock(text.mid(1).toUtf8(), choice)), encoding);
        EXPECT_TRUE(readAll(tmp.filePath("filtered")) == expected) << name;
        EXPECT_TRUE(readAll(tmp.filePath("out/in.csv")) == expected) << name;
    }

    // A UTF-16 text cut inside a code unit fails, in the filter, the dry run and the real run.
    ASSERT_TRUE(writeFile(input, encoded(QStringLiteral("\ufeffa,b"), TextEncoding::Utf16LE) + "x"));
    // One byte after the UTF-16LE text leaves an odd length, half a code unit at the end.
    const Piped filter = pipeThrough(args + QList<QByteArray>{"-"}, input, tmp.filePath("filtered"));
    EXPECT_EQ(filter.status, 1);
    EXPECT_EQ(filter.err, "cindral-cli: standard input: Not valid UTF-16 text\n");
    // The dry run finds this too: exit 1, the same message, and no list.
    for (const bool dryRun : {true, false}) {
        QList<QByteArray> fileArgs = args + QList<QByteArray>{"--output-folder", local(tmp.filePath("odd")), local(input)};
        if (dryRun)
            fileArgs.prepend("--dry-run");
        const CliRun r = runCli(fileArgs);
        EXPECT_EQ(r.status, 1) << dryRun;
        EXPECT_EQ(r.err, "cindral-cli: " + local(input) + ": Not valid UTF-16 text\n") << dryRun;
        EXPECT_EQ(r.out, "") << dryRun;
    }
    // Neither run left an output for the bad input.
    EXPECT_FALSE(QFile::exists(tmp.filePath("odd/in.csv")));
}

TEST(CliFilter, ALargeInputStreamsInBoundedMemory)
{
    QTemporaryDir tmp;
    const QString input = tmp.filePath("in.csv");
    // The input is 32 MiB of mixed text.
    constexpr int InputMiB = 32;
    writeMixedText(input, InputMiB);
    const QList<QByteArray> args{"--remove", "comma-spaces", "--with", "semi-colon"};
    const Piped filter = pipeThrough(args + QList<QByteArray>{"-"}, input, tmp.filePath("filtered"));
    EXPECT_EQ(filter.status, 0);
    EXPECT_EQ(filter.err, "");
    EXPECT_GT(filter.peakKiB, 0);
    // The peak must stay under half the input, 16 << 10 = 16384 KiB, so the program can't have
    // held all of it.
    EXPECT_LT(filter.peakKiB, (InputMiB / 2) << 10);
    EXPECT_TRUE(readAll(tmp.filePath("filtered")) ==
                TransformBlock(readAll(input), {RemoveOption::Option2, ReplaceSemiColon, {}}));
}

TEST(CliFilter, InputThatIsNotTextPassesUnchanged)
{
    // A pipe may hand over less than the whole start at once: all of its first 64 KiB decide.
    QTemporaryDir tmp;
    const QString input = tmp.filePath("in");
    // A NUL at byte 65535 lies inside the first 64 KiB, so the input passes through unchanged with
    // a notice. At byte 65536 it lies just past, so the text is cleaned.
    const struct { qsizetype nulAt; bool binary; } cases[] = {{65535, true}, {65536, false}};
    for (const auto& c : cases) {
        const QByteArray text = QByteArray(c.nulAt, ',') + QByteArray(1, '\0') + "\"a\",";
        ASSERT_TRUE(writeFile(input, text));
        const Piped r = pipeThrough({"--remove", "commas", "-"}, input, tmp.filePath("out"));
        EXPECT_EQ(r.status, 0) << c.nulAt;
        EXPECT_EQ(r.err, c.binary ? "cindral-cli: standard input: not a text file, copied unchanged\n"
                                  : "") << c.nulAt;
        EXPECT_TRUE(readAll(tmp.filePath("out")) ==
                    (c.binary ? text : QByteArray(1, '\0') + "\"a\"")) << c.nulAt;
    }
}

// Write faults fail the file they hit with the cause, keep its target, leave nothing behind and
// let the run go on. The sync and a file system without unnamed temporary files are made to
// fail by a preloaded library; a file-size limit is the shell's.
TEST(CliWriteFaults, FailTheFileTheyHitOnly)
{
    QTemporaryDir tmp;
    QDir root(tmp.path());
    ASSERT_TRUE(root.mkpath("in") && root.mkpath("out"));
    const QByteArray small = "a,b";
    // 8193 copies of "x,", which makes 16386 bytes of input.
    const QByteArray middle = QByteArray("x,").repeated(8193);
    // Its 1.5 MiB output is past the limit below in 512- or 1024-byte blocks alike.
    const QByteArray large = QByteArray("y,").repeated(3 << 19);
    ASSERT_TRUE(writeFile(tmp.filePath("in/small.csv"), small));
    ASSERT_TRUE(writeFile(tmp.filePath("in/large.csv"), large));
    ASSERT_TRUE(writeFile(tmp.filePath("in/middle.csv"), middle));
    const QList<QByteArray> args{"--remove", "commas", "--output-folder", local(tmp.filePath("out")),
                                 local(tmp.filePath("in/small.csv")), local(tmp.filePath("in/large.csv")),
                                 local(tmp.filePath("in/middle.csv"))};
    const RemoveChoice choice{RemoveOption::Option1, ReplaceNothing, {}};
    // The failure library comes in through env's LD_PRELOAD, and the CINDRAL_WRITE_FAULTS variable
    // selects which calls fail.
    const QByteArray preload = "LD_PRELOAD=" CINDRAL_WRITE_FAULTS;
    const QByteArray failure = ": cannot write " + local(tmp.filePath("out")) + "/";
    const struct
    {
        const char* name;
        QList<QByteArray> runAs;
        QStringList failing; // with "Input/output error" or "File too large"
        const char* why;
    } cases[] = {
        {"failing sync", {"/usr/bin/env", preload, "CINDRAL_WRITE_FAULTS=sync"},
         {"small.csv", "large.csv", "middle.csv"}, "Input/output error"},
        {"failing sync, named temporary files", {"/usr/bin/env", preload, "CINDRAL_WRITE_FAULTS=sync,named"},
         {"small.csv", "large.csv", "middle.csv"}, "Input/output error"},
        {"named temporary files", {"/usr/bin/env", preload, "CINDRAL_WRITE_FAULTS=named"}, {}, ""},
        // ulimit -f counts blocks of 512 bytes here: 512 KiB.
        {"file-size limit", {"/bin/sh", "-c", "ulimit -f 1024 && exec \"$0\" \"$@\""},
         {"large.csv"}, "File too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts alike: middle.csv has an old output, and small and large have none.
        ASSERT_TRUE(writeFile(tmp.filePath("out/middle.csv"), "old"));
        QFile::remove(tmp.filePath("out/small.csv"));
        QFile::remove(tmp.filePath("out/large.csv"));
        CliSetup setup;
        setup.runAs = c.runAs;
        const CliRun r = runCli(args, setup);
        QByteArray expectedErr;
        // One line per failing file, in input order, each with the cause shared by that case.
        for (const QString& name : c.failing)
            expectedErr += "cindral-cli: " + local(tmp.filePath("in/" + name)) + failure + local(name) + ": " + c.why + "\n";
        EXPECT_EQ(r.err.toStdString(), expectedErr.toStdString());
        EXPECT_EQ(r.status, c.failing.isEmpty() ? 0 : 1);
        // A failed middle.csv keeps its old target. Otherwise the target holds the transform.
        EXPECT_EQ(readAll(tmp.filePath("out/middle.csv")),
                  c.failing.contains("middle.csv") ? QByteArray("old") : TransformBlock(middle, choice));
        EXPECT_EQ(QFile::exists(tmp.filePath("out/small.csv")), !c.failing.contains("small.csv"));
        EXPECT_EQ(QFile::exists(tmp.filePath("out/large.csv")), !c.failing.contains("large.csv"));
        // middle.csv, written before each case, is always present; the others are present only
        // when written. No temporary file remains after a failure.
        QStringList written{"middle.csv"};
        for (const char* name : {"large.csv", "small.csv"}) {
            if (!c.failing.contains(name))
                written.append(name);
        }
        written.sort();
        EXPECT_EQ(entriesOf(tmp.filePath("out")), written.join(" | ").toStdString());
    }
}

// --dry-run and the real run agree: a target of a 255-byte name is written, a loop of links is
// refused.
TEST(CliWriteFaults, LongestNamesAndLinkLoopsDryRunAgrees)
{
    QTemporaryDir tmp;
    QDir root(tmp.path());
    ASSERT_TRUE(root.mkpath("in") && root.mkpath("out"));
    // 251 letters plus ".csv" make a 255-byte name, the usual longest a Linux file system allows.
    const QByteArray longName = QByteArray(251, 'n') + ".csv";
    ASSERT_TRUE(makeRawFile(local(tmp.filePath("in/")) + longName, "a,b"));
    ASSERT_TRUE(makeRawFile(local(tmp.filePath("in/loop.csv")), "c,d"));
    ASSERT_EQ(::symlink("loop.csv", local(tmp.filePath("out/loop2.csv")).constData()), 0);
    ASSERT_EQ(::symlink("loop2.csv", local(tmp.filePath("out/loop.csv")).constData()), 0);
    const QByteArray out = local(tmp.filePath("out"));
    const QList<QByteArray> args{"--remove", "commas", "--output-folder", out,
                                 local(tmp.filePath("in/")) + longName, local(tmp.filePath("in/loop.csv"))};
    const QByteArray refusal = "cindral-cli: " + local(tmp.filePath("in/loop.csv")) + ": cannot write " +
                               out + "/loop.csv: Too many levels of symbolic links\n";

    const CliRun dry = runCli(QList<QByteArray>{"--dry-run"} + args);
    // The dry run lists only the long name, with its one comma.
    EXPECT_EQ(dry.out,
              local(tmp.filePath("in/")) + longName + "\t" + out + "/" + longName + "\t1\n");
    EXPECT_EQ(dry.err.toStdString(), refusal.toStdString());
    EXPECT_EQ(dry.status, 1);
    const CliRun real = runCli(args);
    EXPECT_EQ(real.err.toStdString(), refusal.toStdString());
    EXPECT_EQ(real.status, 1);
    EXPECT_EQ(readAll(QFile::decodeName(out + "/" + longName)), "ab");
    // The refused target is still a link; nothing replaced it.
    EXPECT_TRUE(QFileInfo(tmp.filePath("out/loop.csv")).isSymLink());
    EXPECT_EQ(entriesOf(QFile::decodeName(out)), ("loop.csv | loop2.csv | " + longName).toStdString());
}

// Two outputs that are one file through a dangling link are one output, as if the link were the
// file: the later input is refused, also when it would be done before the first one ends.
TEST(CliManyFiles, OutputsThatAreOneFileThroughADanglingLinkAreRefused)
{
    QTemporaryDir tmp;
    QDir root(tmp.path());
    ASSERT_TRUE(root.mkpath("in") && root.mkpath("out"));
    // The first is large, so that done side by side the second would be finished first.
    ASSERT_TRUE(writeFile(tmp.filePath("in/a.csv"), QByteArray("1,2,3\n").repeated(1 << 20)));
    ASSERT_TRUE(writeFile(tmp.filePath("in/b.csv"), "b,b\n"));
    // out/b.csv is a dangling link to a.csv in the same folder, which is in/a.csv's target, so the
    // two outputs are one file.
    ASSERT_EQ(::symlink("a.csv", local(tmp.filePath("out/b.csv")).constData()), 0);
    const CliRun r = runCli({"--remove", "commas", "--output-folder", local(tmp.filePath("out")),
                             local(tmp.filePath("in/a.csv")), local(tmp.filePath("in/b.csv"))});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cindral-cli: " + local(tmp.filePath("in/b.csv")) + ": cannot write " +
                         local(tmp.filePath("out/b.csv")) +
                         ": Another file of this run has the same name\n");
    // a.csv's output was written in full. b.csv wrote nothing, and its link is still a link.
    EXPECT_TRUE(readAll(tmp.filePath("out/a.csv")) == QByteArray("123\n").repeated(1 << 20));
    EXPECT_TRUE(QFileInfo(tmp.filePath("out/b.csv")).isSymLink());
}

// Where the target is a link, the file it names decides: --dry-run refuses what the run refuses
// and lists what the run writes. Run as an unprivileged user, whom permission bits bind.
TEST(CliWriteFaults, DryRunAgreesWithTheRunOnLinkedTargets)
{
    // Skipped here, where the other permission tests assert.
    if (!canDropRoot())
        GTEST_SKIP() << "running as root without runuser: permission bits can't be tried";
    QList<QByteArray> runAs = dropRoot();
    QTemporaryDir tmp(QDir::tempPath() + "/cindral-cli-XXXXXX");
    ASSERT_TRUE(tmp.isValid());
    const QByteArray root = local(tmp.path());
    // 0755 on the root lets the user nobody pass through to the folders below.
    ASSERT_EQ(::chmod(root, 0755), 0);
    for (const QByteArray folder : {"/in", "/shut", "/open", "/state"})
        ASSERT_EQ(::mkdir(root + folder, 0777), 0);
    ASSERT_TRUE(makeRawFile(root + "/in/in.csv", "a,b\n"));
    ASSERT_TRUE(makeRawFile(root + "/shut/t.csv", "old"));
    ASSERT_TRUE(makeRawFile(root + "/open/w.csv", "old"));
    ASSERT_TRUE(makeRawFile(root + "/open/ro.csv", "old"));
    ASSERT_EQ(::chmod(root + "/shut/t.csv", 0666), 0);
    ASSERT_EQ(::chmod(root + "/open/w.csv", 0666), 0);
    // ro.csv can't be written by anyone bound by its bits, and shut can't take new entries.
    ASSERT_EQ(::chmod(root + "/open/ro.csv", 0444), 0);
    ASSERT_EQ(::chmod(root + "/shut", 0555), 0);
    ASSERT_EQ(::chmod(root + "/open", 0777), 0);
    ASSERT_EQ(::chmod(root + "/state", 0777), 0);
    const QByteArray program = root + "/cindral-cli";
    ASSERT_TRUE(copyProgramTo(program));
    CliSetup user;
    // env follows the runuser prefix, so XDG_STATE_HOME is set for the program run as the user
    // nobody.
    user.runAs = runAs + QList<QByteArray>{"/usr/bin/env", "XDG_STATE_HOME=" + root + "/state"};
    user.program = program;

    struct Case
    {
        const char* what;
        QByteArray linkTo;
        const char* refusal; // empty when the file it names is written
        const char* writes;  // that file, relative to the root
    };
    const Case cases[] = {
        {"a file in a folder it can't write", "../shut/t.csv", "Permission denied", ""},
        {"a file it can't write", "../open/ro.csv", "Permission denied", ""},
        {"dangling, into a missing folder", root + "/missing/dir/x.csv", "Path not found", ""},
        {"a folder", "../open", "Is a folder", ""},
        {"a file it can write", "../open/w.csv", "", "/open/w.csv"},
        {"dangling, into a folder it can write", "../open/new.csv", "", "/open/new.csv"},
    };
    // Each case gets its own output folder holding one link named in.csv, the target the run
    // writes through.
    int n = 0;
    for (const Case& c : cases) {
        const QByteArray out = root + "/out" + QByteArray::number(++n);
        ASSERT_EQ(::mkdir(out, 0777), 0);
        ASSERT_EQ(::chmod(out, 0777), 0);
        ASSERT_EQ(::symlink(c.linkTo.constData(), out + "/in.csv"), 0);
        const QList<QByteArray> args{"--remove", "commas", "--output-folder", out,
                                     root + "/in/in.csv"};
        const CliRun dry = runCli(QList<QByteArray>{"--dry-run"} + args, user);
        const CliRun real = runCli(args, user);
        // An empty refusal means the file the link names is written.
        const bool refused = *c.refusal != 0;
        const QByteArray refusal = "cindral-cli: " + root + "/in/in.csv: cannot write " + out +
                                   "/in.csv: " + c.refusal + "\n";
        EXPECT_EQ(dry.err.toStdString(), refused ? refusal.toStdString() : "") << c.what;
        EXPECT_EQ(real.err.toStdString(), dry.err.toStdString()) << c.what;
        EXPECT_EQ(dry.status, refused ? 1 : 0) << c.what;
        EXPECT_EQ(real.status, dry.status) << c.what;
        EXPECT_EQ(dry.out.toStdString(),
                  refused ? "" : (root + "/in/in.csv\t" + out + "/in.csv\t1\n").toStdString())
            << c.what;
        // In every case the link stays a link: the write goes to the file it names.
        EXPECT_TRUE(QFileInfo(QFile::decodeName(out + "/in.csv")).isSymLink()) << c.what;
        if (!refused) {
            EXPECT_EQ(readAll(QFile::decodeName(root + c.writes)), "ab\n") << c.what;
        }
    }
    // The refused targets still read "old", and shut gained no temporary file.
    EXPECT_EQ(readAll(QFile::decodeName(root + "/shut/t.csv")), "old");
    EXPECT_EQ(readAll(QFile::decodeName(root + "/open/ro.csv")), "old");
    EXPECT_EQ(entriesOf(QFile::decodeName(root + "/shut")), "t.csv");
}

// A low limit on open files makes fewer files run at once rather than files fail.
TEST(CliManyFiles, ALowLimitOnOpenFilesFailsNoFile)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(QDir(tmp.path()).mkpath("in"));
    const QByteArray content = QByteArray("a,b,c\n").repeated(50000);
    // 48 files of 300000 bytes each are run under a limit of 40 open descriptors, which counts the
    // ones the program already holds.
    constexpr int Files = 48;
    for (int i = 0; i < Files; ++i)
        ASSERT_TRUE(writeFile(tmp.filePath(QStringLiteral("in/f%1.csv").arg(i)), content));
    CliSetup limited;
    limited.fileLimit = 40;
    const CliRun r = runCli({"--remove", "commas", "--output-folder", local(tmp.filePath("out")),
                             local(tmp.filePath("in"))},
                            limited);
    EXPECT_EQ(r.err.toStdString(), "");
    EXPECT_EQ(r.status, 0);
    const QByteArray cleaned = QByteArray("abc\n").repeated(50000);
    for (int i = 0; i < Files; ++i)
        EXPECT_TRUE(readAll(tmp.filePath(QStringLiteral("out/f%1.csv").arg(i))) == cleaned) << i;
}

// Names go byte for byte to a pipe or a file, so that scripts get them; on a terminal their
// control characters show as '?', so that a name can neither send escape sequences nor split
// the dry run's one line per file.
TEST(Cli, ControlCharactersInNamesShowAsQuestionMarksOnATerminalOnly)
{
    QTemporaryDir tmp;
    const QByteArray in = local(tmp.filePath("in"));
    const QByteArray out = local(tmp.filePath("out"));
    ASSERT_EQ(::mkdir(in, 0777), 0);
    // A name with a line feed, an escape sequence and a tab.
    const QByteArray name = "a\nb\x1b[31mc\t.csv";
    ASSERT_TRUE(makeRawFile(in + "/" + name));
    // A missing name with other control characters.
    const QByteArray missing = "gone\x1b]0;title\x07\x7f.csv";
    const QList<QByteArray> args{"--dry-run", "--remove", "commas", "--output-folder", out,
                                 in + "/" + name, in + "/" + missing};

    const CliRun piped = runCli(args);
    EXPECT_EQ(piped.status, 1);
    // To a pipe the name goes byte for byte, its line feed included.
    EXPECT_EQ(piped.out, in + "/" + name + "\t" + out + "/" + name + "\t1\n");
    // The missing name is quoted in single quotes.
    EXPECT_EQ(piped.err, "cindral-cli: '" + in + "/" + missing + "': File not found\n");

    CliSetup terminal;
    terminal.terminal = true;
    terminal.terminalOut = true;
    // terminalOut puts the dry run's list on the terminal too, so both land in err.
    const CliRun shown = runCli(args, terminal);
    EXPECT_EQ(shown.status, 1);
    // The terminal turns each line's end into a carriage return and a line feed.
    EXPECT_EQ(shown.err.toStdString(),
              (in + "/a?b?[31mc?.csv\t" + out + "/a?b?[31mc?.csv\t1\r\n" + "cindral-cli: '" + in +
               "/gone?]0;title??.csv': File not found\r\n")
                  .toStdString());
}

// The command line as GNU tools read theirs: short forms, clusters, prefixes of long options.
TEST(CliOptions, ShortFormsClustersAndPrefixes)
{
    struct Case
    {
        const char* name;
        QList<QByteArray> args;
        const char* error; // a part of it; empty when the arguments are usable
        RemoveOption option = RemoveOption::None;
        int replacement = -1;
        QByteArray folder = {};
        const char* flags = ""; // i in place, n dry run, q quiet, v verbose, l lines
    };
    using O = RemoveOption;
    // "-nqo d" shows a cluster that ends in an option taking the next argument as its value.
    // "--li", "--out" and "--qui" are unique prefixes.
    const Case cases[] = {
        {"short forms", {"-r", "commas", "-w", "semicolon", "-o", "d", "f"}, "", O::Option1, ReplaceSemiColon, "d"},
        {"semi-colon too", {"-r", "comma-spaces", "--with=semi-colon", "-o", "d", "f"}, "", O::Option2, ReplaceSemiColon, "d"},
        {"value joined", {"-rcommas", "-wcomma-space", "-od", "f"}, "", O::Option1, ReplaceCommaSpace, "d"},
        {"cluster ending in a value", {"-nqo", "d", "-r", "quotes", "f"}, "", O::Option4, -1, "d", "nq"},
        {"custom by -c, beginning with -", {"-r", "commas", "-c", "-x", "-o", "d", "f"}, "", O::Option1, ReplaceCustom, "d"},
        {"in place, verbose", {"-r", "quotes", "-iv", "f"}, "", O::Option4, -1, "", "iv"},
        {"long prefixes", {"--rem=trailing-commas", "--li", "--out", "d", "--qui", "f"}, "", O::Option3, -1, "d", "ql"},
        {"prefix of --dry-run", {"--rem=quotes", "--dr", "--in", "f"}, "", O::Option4, -1, "", "ni"},
        {"prefix of two options", {"-r", "commas", "--w", "nothing", "-o", "d", "f"}, "option '--w' is ambiguous; possibilities: '--with' '--where'"},
        {"ver", {"--ver", "-r", "commas", "-o", "d", "f"}, "option '--ver' is ambiguous; possibilities: '--verbose' '--version'"},
        {"unknown short", {"-r", "commas", "-nx", "-o", "d", "f"}, "invalid option -- 'x'"},
        {"short without its value", {"-r", "commas", "f", "-o"}, "option requires an argument -- 'o'"},
        {"in place and a folder", {"-r", "commas", "-i", "-o", "d", "f"}, "--in-place and --output-folder exclude each other"},
        {"in place and -", {"-r", "commas", "-i", "-"}, "--in-place does not go with it"},
        {"quiet and verbose", {"-r", "commas", "-qv", "-o", "d", "f"}, "--quiet and --verbose exclude each other"},
        {"lines with commas", {"-r", "commas", "--lines", "-o", "d", "f"}, "--lines goes with --remove trailing-commas only"},
        {"lines with quotes", {"-r", "quotes", "--lines", "-i", "f"}, "--lines goes with --remove trailing-commas only"},
        {"lines with -", {"-r", "trailing-commas", "--lines", "-"}, "--lines does not go with '-'"},
        {"lines in a dry run", {"-r", "trailing-commas", "--lines", "-n", "-i", "f"}, "--lines does not go with --dry-run"},
        {"where with quotes", {"-r", "quotes", "--where=everywhere", "-i", "f"}, "--where goes with --remove commas or comma-spaces only"},
        {"with with trailing", {"-r", "trailing-commas", "-w", "nothing", "-i", "f"}, "--with goes with --remove commas or comma-spaces only"},
        {"unknown with, quoted", {"-r", "commas", "-w", "semi colon", "-i", "f"}, "unknown --with 'semi colon'"},
        {"empty remove, quoted", {"-r", "", "-i", "f"}, "unknown --remove ''"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cli::ParseResult r = cli::parseArguments(c.args);
        // Failing cases check only that the message contains the expected part.
        if (*c.error) {
            EXPECT_NE(r.error.indexOf(QLatin1String(c.error)), -1) << r.error.toStdString();
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        const cli::Options& o = r.options;
        EXPECT_EQ(o.choice.option, c.option);
        // A replacement of -1 in a case means it isn't checked.
        if (c.replacement >= 0) {
            EXPECT_EQ(o.choice.replacement, c.replacement);
        }
        EXPECT_EQ(o.outputFolder, c.folder);
        // Every success case names exactly one file, f.
        EXPECT_EQ(o.files, QList<QByteArray>{"f"});
        const std::string flags = c.flags;
        EXPECT_EQ(o.inPlace, flags.find('i') != std::string::npos);
        EXPECT_EQ(o.dryRun, flags.find('n') != std::string::npos);
        EXPECT_EQ(o.quiet, flags.find('q') != std::string::npos);
        EXPECT_EQ(o.verbose, flags.find('v') != std::string::npos);
        EXPECT_EQ(o.lines, flags.find('l') != std::string::npos);
    }
}

// The first of --help, --version or a misread option decides; values are read only after.
TEST(CliOptions, HelpAndVersionByAnyFormFirstOneDecides)
{
    const struct { const char* name; QList<QByteArray> args; bool help; bool version; const char* error; } cases[] = {
        {"-h", {"-h"}, true, false, ""},
        {"-V", {"-V"}, false, true, ""},
        {"prefix", {"--vers"}, false, true, ""},
        {"in a cluster", {"-nV"}, false, true, ""},
        {"over a bad value", {"--remove", "bogus", "-V"}, false, true, ""},
        {"help first", {"-h", "--bogus"}, true, false, ""},
        {"version first", {"--version", "--help"}, false, true, ""},
        {"unknown first", {"--bogus", "-h"}, false, false, "unrecognized option '--bogus'"},
        {"after --, a file", {"-r", "commas", "-i", "--", "-h"}, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const cli::ParseResult r = cli::parseArguments(c.args);
        // The error must match exactly, so every success case has an empty error.
        EXPECT_EQ(r.error.toStdString(), c.error);
        EXPECT_EQ(r.options.help, c.help);
        EXPECT_EQ(r.options.version, c.version);
    }
}

// --in-place: every file is written over itself in its own folder, named files and trees alike.
TEST(Cli, InPlaceCleansEachFileInItsOwnFolder)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(QDir(tmp.path()).mkpath("a") && QDir(tmp.path()).mkpath("b") &&
                QDir(tmp.path()).mkpath("c/sub"));
    const QString x = tmp.filePath("a/x.csv"), y = tmp.filePath("b/y.csv");
    const QString z = tmp.filePath("c/sub/z.csv");
    for (const QString& f : {x, y, z})
        ASSERT_TRUE(writeFile(f, "1,2,3\n"));

    // -i with -n lists each file onto itself with 2 commas and changes nothing.
    const CliRun dry = runCli({"-i", "-n", "-r", "commas", local(x), local(y)});
    EXPECT_EQ(dry.status, 0) << dry.err.toStdString();
    EXPECT_EQ(dry.out, local(x) + "\t" + local(x) + "\t2\n" + local(y) + "\t" + local(y) + "\t2\n");
    EXPECT_EQ(readAll(x), "1,2,3\n");

    // -v writes one "'in' -> 'out'" line per file written. y wasn't named, and z comes from the
    // folder c.
    const CliRun r = runCli({"--in-place", "-r", "commas", "-w", "semicolon", "-v", local(x),
                             local(tmp.filePath("c"))});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "'" + local(x) + "' -> '" + local(x) + "'\n'" + local(z) + "' -> '" +
                         local(z) + "'\n");
    EXPECT_EQ(readAll(x), "1;2;3\n");
    EXPECT_EQ(readAll(y), "1,2,3\n");
    EXPECT_EQ(readAll(z), "1;2;3\n");
    // In-place writes left no temporary files beside x.csv or z.csv.
    EXPECT_EQ(entriesOf(tmp.filePath("a")), "x.csv");
    EXPECT_EQ(entriesOf(tmp.filePath("c/sub")), "z.csv");
}

// --quiet leaves errors only; --verbose names each file written, and nothing else.
TEST(Cli, QuietAndVerbose)
{
    QTemporaryDir tmp;
    const QString text = tmp.filePath("t.csv"), binary = tmp.filePath("b.bin");
    ASSERT_TRUE(writeFile(text, "a,b"));
    // The length argument keeps the NUL, where a plain literal would end at it.
    ASSERT_TRUE(writeFile(binary, QByteArray("a\0b", 3)));
    const QByteArray out = local(tmp.filePath("out"));
    const QByteArray missing = local(tmp.filePath("gone.csv"));
    const QList<QByteArray> inputs{local(binary), local(text), missing};
    const QByteArray skippedLine = "cindral-cli: " + local(binary) + ": not a text file, skipped\n";
    const QByteArray failedLine = "cindral-cli: " + missing + ": File not found\n";
    // --verb is a prefix of --verbose. Quiet drops the skip notice but keeps the failure.
    const struct { const char* name; QList<QByteArray> flags; QByteArray out; QByteArray err; } cases[] = {
        {"plain", {}, "", skippedLine + failedLine},
        {"quiet", {"-q"}, "", failedLine},
        {"verbose", {"--verb"}, "'" + local(text) + "' -> '" + out + "/t.csv'\n", skippedLine + failedLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun r = runCli(QList<QByteArray>{"-r", "commas", "-o", out} + c.flags + inputs);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err.toStdString(), c.err.toStdString());
    }

    // On a terminal, --quiet draws no progress line either.
    CliSetup terminal;
    terminal.terminal = true;
    // With --quiet on a terminal, no progress line is drawn, so err is empty.
    const CliRun quiet = runCli({"-q", "-r", "commas", "-o", out, local(text)}, terminal);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
}

// Messages use the system's words for each cause and quote a name as coreutils do when it
// holds blanks or shell characters or is empty.
TEST(Cli, MessagesQuoteNamesAndNameTheCause)
{
    QTemporaryDir tmp;
    const QByteArray root = local(tmp.path());
    ASSERT_TRUE(writeFile(tmp.filePath("a.csv"), "a,b"));
    const QByteArray out = root + "/out";
    // A blank gets single quotes, and a single quote gets double quotes. Names needing neither
    // stay bare.
    const struct { const char* name; QByteArray input; QByteArray line; } cases[] = {
        {"a blank", root + "/my file.csv", "cindral-cli: '" + root + "/my file.csv': File not found\n"},
        {"a quote", root + "/it's.csv", "cindral-cli: \"" + root + "/it's.csv\": File not found\n"},
        {"a missing folder", root + "/no/x.csv", "cindral-cli: " + root + "/no/x.csv: Path not found\n"},
        {"through a file", root + "/a.csv/x.csv", "cindral-cli: " + root + "/a.csv/x.csv: Not a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun r = runCli({"-r", "commas", "-o", out, c.input});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.toStdString(), c.line.toStdString());
    }
    // An empty name is shown as one, whatever the cause the engine finds for it.
    const CliRun empty = runCli({"-r", "commas", "-o", out, ""});
    EXPECT_EQ(empty.status, 1);
    EXPECT_TRUE(empty.err.startsWith("cindral-cli: '': ")) << empty.err.toStdString();

    // The blank quotes the output folder in its message, and a folder under a file is a usage
    // error, exit 2.
    const CliRun folder = runCli({"-r", "commas", "-o", root + "/a.csv/sub folder", root + "/a.csv"});
    EXPECT_EQ(folder.status, 2);
    EXPECT_EQ(folder.err.toStdString(),
              ("cindral-cli: cannot make output folder '" + root + "/a.csv/sub folder': Not a directory\n")
                  .toStdString());
}

TEST(Cli, AReadOnlyMountIsNamedAsSuch)
{
    QTemporaryDir tmp;
    const QByteArray mountPoint = local(tmp.filePath("ro"));
    ASSERT_EQ(::mkdir(mountPoint, 0777), 0);
    // Mounting tmpfs needs privilege; without it the test is skipped.
    if (::mount("tmpfs", mountPoint, "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "can't mount a file system here (needs root): " << std::strerror(errno);
    const QByteArray file = mountPoint + "/a.csv";
    const bool written = makeRawFile(file, "a,b");
    // The file is written first, then the mount is made read-only.
    const bool readOnly = ::mount("tmpfs", mountPoint, "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m") == 0;
    CliRun r;
    if (written && readOnly)
        r = runCli({"-r", "commas", "-i", file});
    // The content is read and the mount detached before any assertion, so a failing assertion
    // can't leave the mount behind.
    const QByteArray content = readAll(QFile::decodeName(file));
    ::umount2(mountPoint, MNT_DETACH);
    ASSERT_TRUE(written && readOnly);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.toStdString(),
              ("cindral-cli: " + file + ": cannot write " + file + ": Read-only file system\n").toStdString());
    EXPECT_EQ(content, "a,b");
}

// Outputs that are one file through a bind mount (out/sub is out), or whose names differ only in
// case on a FAT file system, are one output whether it exists yet or not: the later file is
// refused, also where done side by side it would be written first. A file that failed wrote
// nothing, so the next one of that name is written.
TEST(CliManyFiles, OutputsThatAreOneFileThroughAMountOrByCaseAreRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may mount: bind mounts and FAT images can't be tried";
    QTemporaryDir tmp;
    QDir root(tmp.path());
    ASSERT_TRUE(root.mkpath("tree/sub") && root.mkpath("out/sub") && root.mkpath("in/a") &&
                root.mkpath("in/b"));
    // Per the comment above, out/sub is out itself through a bind mount.
    const TestMount bound = TestMount::bind(tmp.filePath("out"), tmp.filePath("out/sub"));
    ASSERT_EQ(bound.error(), "");
    const TestMount fat = TestMount::fat(tmp.filePath("fat.img"), tmp.filePath("fat"));
    const auto path = [&](const char* name) { return local(tmp.filePath(name)); };
    // The first is large, so that done side by side the second would be finished first.
    const QByteArray large = QByteArray("1,2,3\n").repeated(1 << 20);
    const QByteArray notUtf16 = encoded(QStringLiteral("\ufeffa,b"), TextEncoding::Utf16LE) + "x";
    const QByteArray same = ": Another file of this run has the same name\n";
    // Its own record of the last run: another program's run can't keep this one from keeping.
    CliSetup setup;
    setup.runAs = {"/usr/bin/env", "XDG_STATE_HOME=" + path("state")};

    struct Case
    {
        const char* name;
        bool fat;
        QList<QByteArray> args; // after the option
        const char* first;      // its input and output
        const char* firstOutput;
        const char* second;
        const char* secondOutput;
    };
    const Case cases[] = {
        {"bind mount", false, {"--output-folder", path("out"), path("tree")}, "tree/data.csv",
         "out/data.csv", "tree/sub/data.csv", "out/sub/data.csv"},
        {"case", true, {"--output-folder", path("fat"), path("in/a/Data.csv"), path("in/b/dATA.csv")},
         "in/a/Data.csv", "fat/Data.csv", "in/b/dATA.csv", "fat/dATA.csv"},
    };
    for (const Case& c : cases) {
        // The case test is skipped when the FAT image couldn't be made; that is reported at the
        // end.
        if (c.fat && !fat.error().empty())
            continue;
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(tmp.filePath(c.second), "second,x\n"));
        const QList<QByteArray> args = QList<QByteArray>{"--remove", "commas"} + c.args;
        const QString firstOutput = tmp.filePath(c.firstOutput);
        // Each case runs twice: with no first output yet, and with an old one in place.
        for (const bool exists : {false, true}) {
            SCOPED_TRACE(exists ? "output exists" : "no output yet");
            ASSERT_TRUE(writeFile(tmp.filePath(c.first), large));
            QFile::remove(firstOutput);
            if (exists) {
                ASSERT_TRUE(writeFile(firstOutput, "old"));
            }
            const QByteArray refusal = "cindral-cli: " + path(c.second) + ": cannot write " +
                                       path(c.secondOutput) + same;
            const CliRun dry = runCli(QList<QByteArray>{"--dry-run"} + args, setup);
            EXPECT_EQ(dry.status, 1);
            EXPECT_EQ(dry.err.toStdString(), refusal.toStdString());
            // 2097152 is 2 × 2^20, the two commas per line of the large input.
            EXPECT_EQ(dry.out.toStdString(),
                      (path(c.first) + "\t" + path(c.firstOutput) + "\t2097152\n").toStdString());
            const CliRun real = runCli(args, setup);
            EXPECT_EQ(real.status, 1);
            EXPECT_EQ(real.err.toStdString(), refusal.toStdString());
            EXPECT_TRUE(readAll(firstOutput) == QByteArray("123\n").repeated(1 << 20));
        }

        // The first fails: the second is written.
        ASSERT_TRUE(writeFile(tmp.filePath(c.first), notUtf16));
        // The first input now fails as bad UTF-16, so the second is written to the shared output:
        // "second,x" becomes "secondx", read here at the first output's name.
        const CliRun failed = runCli(args, setup);
        EXPECT_EQ(failed.status, 1);
        EXPECT_EQ(failed.err, "cindral-cli: " + path(c.first) + ": Not valid UTF-16 text\n");
        EXPECT_EQ(readAll(firstOutput), "secondx\n");
    }
    // The skip comes at the end, so the bind-mount results still count.
    if (!fat.error().empty())
        GTEST_SKIP() << "names that differ only in case not tried: " << fat.error();
}

// What goes to standard output must arrive: to a full device, help, version, the dry run's list
// and the filter's text fail with the cause rather than end as if written.
TEST(Cli, StandardOutputThatCanNotBeWrittenFails)
{
    QTemporaryDir tmp;
    const QString input = tmp.filePath("in.csv");
    ASSERT_TRUE(writeFile(input, "a,b\n"));
    CliSetup full;
    // sh sends standard output to /dev/full, where every write fails, then execs the program with
    // the arguments.
    full.runAs = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full"};
    const QList<QList<QByteArray>> cases = {
        {"--help"},
        {"--version"},
        {"--dry-run", "--remove", "commas", "--output-folder", local(tmp.filePath("out")), local(input)},
    };
    for (const QList<QByteArray>& args : cases) {
        const CliRun r = runCli(args, full);
        EXPECT_EQ(r.status, 1) << args[0].constData();
        // Exactly one line, naming standard output.
        EXPECT_TRUE(r.err.startsWith("cindral-cli: standard output: ") && r.err.count('\n') == 1)
            << args[0].constData() << ": " << r.err.constData();
    }
    const Piped filter = pipeThrough({"--remove", "commas", "-"}, input, QStringLiteral("/dev/full"));
    EXPECT_EQ(filter.status, 1);
    // The filter reports the cause in its own words.
    EXPECT_EQ(filter.err, "cindral-cli: standard output: Disk full\n");
    EXPECT_EQ(readAll(input), "a,b\n");
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("out/in.csv")));
}

// A file that is not text writes nothing, so it takes no name from a later text file.
TEST(CliFolders, AFileThatIsNotTextLeavesItsOutputToALaterFile)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(QDir(tmp.path()).mkpath("in/a") && QDir(tmp.path()).mkpath("in/b"));
    const auto path = [&](const char* name) { return local(tmp.filePath(name)); };
    ASSERT_TRUE(writeFile(tmp.filePath("in/a/data.csv"), QByteArray("PK,") + QByteArray(1, '\0') + ","));
    ASSERT_TRUE(writeFile(tmp.filePath("in/b/data.csv"), "b,c\n"));
    const QList<QByteArray> args{"--remove", "commas", "--output-folder", path("out"),
                                 path("in/a/data.csv"), path("in/b/data.csv")};
    const QByteArray skipped = "cindral-cli: " + path("in/a/data.csv") + ": not a text file, skipped\n";
    CliSetup setup;
    // A state folder of its own for this test's runs.
    setup.runAs = {"/usr/bin/env", "XDG_STATE_HOME=" + path("state")};

    const CliRun dry = runCli(QList<QByteArray>{"--dry-run"} + args, setup);
    EXPECT_EQ(dry.status, 0);
    EXPECT_EQ(dry.err.toStdString(), skipped.toStdString());
    // in/a/data.csv is skipped, so in/b/data.csv takes out/data.csv without a refusal.
    EXPECT_EQ(dry.out, path("in/b/data.csv") + "\t" + path("out/data.csv") + "\t1\n");
    const CliRun real = runCli(args, setup);
    EXPECT_EQ(real.status, 0);
    EXPECT_EQ(real.err.toStdString(), skipped.toStdString());
    EXPECT_EQ(readAll(tmp.filePath("out/data.csv")), "bc\n");
}
