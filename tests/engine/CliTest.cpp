#include "TransformBlock.h"
#include "cli_options.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace cindral;

namespace {

struct CliRun
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(data), data.size());
}

// Runs the built cindral-cli with raw argument bytes (names need not be valid UTF-8).
// Standard error is a pseudo terminal when `terminal` is set, a file otherwise.
CliRun runCli(const QList<QByteArray>& args, bool terminal = false)
{
    QTemporaryDir tmp;
    const QByteArray outPath = QFile::encodeName(tmp.filePath("out"));
    const QByteArray errPath = QFile::encodeName(tmp.filePath("err"));
    int master = -1, slave = -1;
    if (terminal && ::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return {};
    std::vector<char*> argv{const_cast<char*>(CINDRAL_CLI)};
    for (const QByteArray& a : args)
        argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open(outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = terminal ? slave : ::open(errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execv(CINDRAL_CLI, argv.data());
        ::_exit(127);
    }
    CliRun run;
    if (terminal) {
        ::close(slave);
        char buf[4096];
        for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
            run.err.append(buf, n);
        ::close(master);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readAll(QFile::decodeName(outPath));
    if (!terminal)
        run.err = readAll(QFile::decodeName(errPath));
    return run;
}

QByteArray local(const QString& path)
{
    return QFile::encodeName(path);
}

} // namespace

TEST(CliOptions, Parsing)
{
    using O = RemoveOption;
    const struct { const char* name; QList<QByteArray> args; O option; int replacement; QByteArray custom; const char* error; } cases[] = {
        {"commas default nothing", {"--remove", "commas", "--output-folder", "d", "f"}, O::Option1, 0, {}, ""},
        {"= form", {"--remove=comma-spaces", "--with=semi-colon", "--output-folder=d", "f"}, O::Option2, 2, {}, ""},
        {"comma-space", {"--remove", "commas", "--with", "comma-space", "--output-folder", "d"}, O::Option1, 1, {}, ""},
        {"empty custom", {"--remove", "commas", "--custom", "", "--output-folder", "d"}, O::Option1, 3, "", ""},
        {"custom like an option", {"--remove", "comma-spaces", "--custom", "--x,", "--output-folder", "d"}, O::Option2, 3, "--x,", ""},
        {"trailing commas", {"--output-folder", "d", "--remove", "trailing-commas", "f"}, O::Option3, -1, {}, ""},
        {"quotes", {"--remove", "quotes", "--output-folder", "d"}, O::Option4, -1, {}, ""},
        {"missing remove", {"--output-folder", "d", "f"}, O::None, -1, {}, "missing --remove"},
        {"missing folder", {"--remove", "quotes", "f"}, O::None, -1, {}, "missing --output-folder"},
        {"unknown remove", {"--remove", "tabs", "--output-folder", "d"}, O::None, -1, {}, "unknown --remove tabs"},
        {"unknown with", {"--remove", "commas", "--with", "tab", "--output-folder", "d"}, O::None, -1, {}, "unknown --with tab"},
        {"with under quotes", {"--remove", "quotes", "--with", "nothing", "--output-folder", "d"}, O::None, -1, {}, "go with --remove commas or comma-spaces only"},
        {"custom under trailing", {"--remove", "trailing-commas", "--custom", "x", "--output-folder", "d"}, O::None, -1, {}, "go with --remove commas or comma-spaces only"},
        {"with and custom", {"--remove", "commas", "--with", "nothing", "--custom", "x", "--output-folder", "d"}, O::None, -1, {}, "exclude each other"},
        {"twice", {"--remove", "commas", "--remove", "quotes", "--output-folder", "d"}, O::None, -1, {}, "given twice"},
        {"no value", {"--output-folder", "d", "--remove"}, O::None, -1, {}, "needs a value"},
        {"unknown option", {"--remove", "commas", "-x", "--output-folder", "d"}, O::None, -1, {}, "unknown option -x"},
    };
    for (const auto& c : cases) {
        const cli::ParseResult r = cli::parseArguments(c.args);
        EXPECT_NE(r.error.indexOf(QLatin1String(c.error)), -1) << c.name << ": " << r.error.toStdString();
        if (*c.error == '\0') {
            EXPECT_TRUE(r.ok()) << c.name;
            EXPECT_EQ(int(r.options.choice.option), int(c.option)) << c.name;
            EXPECT_EQ(r.options.choice.replacement, c.replacement) << c.name;
            EXPECT_EQ(r.options.choice.customText, c.custom) << c.name;
            EXPECT_EQ(r.options.outputFolder, "d") << c.name;
        } else {
            EXPECT_FALSE(r.ok()) << c.name;
        }
    }
}

TEST(CliOptions, FilesInOrderAndAfterDoubleDash)
{
    const cli::ParseResult r = cli::parseArguments(
        {"b.csv", "--remove", "quotes", "a.csv", "--output-folder", "d", "--", "--help", "-"});
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_FALSE(r.options.help);
    EXPECT_EQ(r.options.files, QList<QByteArray>({"b.csv", "a.csv", "--help", "-"}));
}

TEST(Cli, HelpVersionAndUsageErrors)
{
    const CliRun help = runCli({"--remove", "bogus", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: cindral-cli --remove")) << help.out.toStdString();
    EXPECT_EQ(help.err, "");

    const CliRun version = runCli({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "cindral-cli " CINDRAL_VERSION "\n");

    const CliRun usage = runCli({"--remove", "quotes", "--with", "nothing", "--output-folder", "/tmp", "f"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.out, "");
    EXPECT_TRUE(usage.err.startsWith("cindral-cli: --with and --custom go with --remove commas or "
                                     "comma-spaces only\nUsage: cindral-cli"))
        << usage.err.toStdString();
}

TEST(Cli, NoFilesAndMissingFolderWriteNothing)
{
    QTemporaryDir tmp;
    const QString in = tmp.filePath("a.csv");
    writeFile(in, "a,b");
    const struct { QList<QByteArray> args; const char* err; } cases[] = {
        {{"--remove", "commas", "--output-folder", local(tmp.filePath("missing"))}, "No files added.\n"},
        {{"--remove", "commas", "--output-folder", local(tmp.path())}, "No files added.\n"},
        {{"--remove", "commas", "--output-folder", local(tmp.filePath("missing")), local(in)},
         "Folder does not exist. Please select another folder.\n"},
        {{"--remove", "commas", "--output-folder", local(in), local(in)},
         "Folder does not exist. Please select another folder.\n"},
        {{"--remove", "commas", "--output-folder", "", local(in)},
         "Folder does not exist. Please select another folder.\n"},
    };
    for (const auto& c : cases) {
        const CliRun r = runCli(c.args);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.err.toStdString(), c.err);
    }
    EXPECT_EQ(readAll(in), "a,b");
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"a.csv"}));
}

TEST(Cli, SeveralFilesSameNamesAndFailures)
{
    QTemporaryDir tmp;
    QDir root(tmp.path());
    ASSERT_TRUE(root.mkpath("in1") && root.mkpath("in2") && root.mkpath("out"));
    writeFile(tmp.filePath("in1/d.csv"), "first,\r\n");
    writeFile(tmp.filePath("in2/d.csv"), "second, x,,\n");
    writeFile(tmp.filePath("in1/e.csv"), ",e,");
    writeFile(tmp.filePath("out/e.csv"), "old output that is longer");
    const QByteArray badName = local(tmp.path()) + "/bad\xff.csv";
    const int fd = ::open(badName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);

    const CliRun r = runCli({"--remove", "commas", "--custom", ";;", "--output-folder",
                             local(tmp.filePath("out/")), local(tmp.filePath("in1/d.csv")),
                             local(tmp.filePath("missing.csv")), local(tmp.filePath("in1")),
                             badName, local(tmp.filePath("in2/d.csv")),
                             local(tmp.filePath("in1/e.csv"))});
    EXPECT_EQ(r.status, 1);
    const QList<QByteArray> lines = r.err.split('\n');
    ASSERT_EQ(lines.size(), 4) << r.err.toStdString();
    EXPECT_EQ(lines[0], "cindral-cli: " + local(tmp.filePath("missing.csv")) + ": File not found");
    EXPECT_EQ(lines[1], "cindral-cli: " + local(tmp.filePath("in1")) + ": Is a folder");
    EXPECT_TRUE(lines[2].startsWith("cindral-cli: ")) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].endsWith(": Name has bytes that are not valid in the locale's encoding"))
        << lines[2].toStdString();
    EXPECT_EQ(readAll(tmp.filePath("out/d.csv")), "second;; x;;;;\n");
    EXPECT_EQ(readAll(tmp.filePath("out/e.csv")), ";;e;;");
    EXPECT_EQ(QDir(tmp.filePath("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"d.csv", "e.csv"}));
    ::unlink(badName.constData()); // QTemporaryDir can't remove a name it can't decode
}

TEST(Cli, ReplacesInputsInTheirOwnFolderAndFailsOnUnwritableOutput)
{
    QTemporaryDir tmp;
    const QString in = tmp.filePath("q.csv");
    const QByteArray text = "\"a\",\"b\"\r\n" + QByteArray(200000, '"') + "z";
    writeFile(in, text);
    ASSERT_TRUE(QDir(tmp.path()).mkdir("out"));
    ASSERT_TRUE(QDir(tmp.path()).mkdir("out/q.csv")); // a folder where the output should go

    const CliRun blocked = runCli({"--remove", "quotes", "--output-folder", local(tmp.filePath("out")), local(in)});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.err, "cindral-cli: " + local(in) + ": cannot write " +
                               local(tmp.filePath("out/q.csv")) + ": Is a folder\n");

    const CliRun same = runCli({"--remove", "quotes", "--output-folder", local(tmp.path()), local(in)});
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.err, "");
    EXPECT_EQ(readAll(in), TransformBlock(text, {RemoveOption::Option4, -1, {}}));
}

TEST(Cli, ProgressLineOnlyOnATerminal)
{
    QTemporaryDir tmp;
    writeFile(tmp.filePath("a.csv"), "a,b");
    writeFile(tmp.filePath("b.csv"), "c,d");
    const QList<QByteArray> args{"--remove", "commas", "--output-folder", local(tmp.filePath("o")),
                                 local(tmp.filePath("a.csv")), local(tmp.filePath("b.csv"))};
    ASSERT_TRUE(QDir(tmp.path()).mkdir("o"));
    const CliRun onTerminal = runCli(args, true);
    EXPECT_EQ(onTerminal.status, 0);
    EXPECT_TRUE(onTerminal.err.contains("\r\033[Kfile 1 of 2: 0.0 of 0.0 MiB")) << onTerminal.err.toStdString();
    EXPECT_TRUE(onTerminal.err.contains("file 2 of 2")) << onTerminal.err.toStdString();
    EXPECT_TRUE(onTerminal.err.endsWith("\r\033[K")) << onTerminal.err.toStdString();

    const CliRun piped = runCli(args);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(readAll(tmp.filePath("o/b.csv")), "cd");
}
