/*
 * Tests the window program's command line in two ways: a table of argument lists fed to
 * parseWindowArguments, checking action, files and error; and runs of the built program with no
 * display, where help, version and usage errors must still be answered although the window could
 * not open. A fresh temporary config home per test shows whether the window started. The program's
 * answers are also compared with cindral-cli's, apart from the program name.
 */
#include "window_arguments.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using cindral::app::WindowArguments;
using cindral::app::parseWindowArguments;
using Action = WindowArguments::Action;

namespace {

struct ParseCase
{
    const char* name;
    QStringList args;
    Action action;
    QStringList files;
    QString error;
};

TEST(WindowArguments, ParsesTheCommandLine)
{
    // Options are read left to right and the first help, version or error decides, as the pair of
    // cases with -x and -h around --help shows; after "--" every word is a file.
    const ParseCase cases[] = {
        {"nothing", {}, Action::OpenWindow, {}, {}},
        {"files in order", {"b.csv", "/tmp/a.csv", "dir"}, Action::OpenWindow,
         {"b.csv", "/tmp/a.csv", "dir"}, {}},
        {"help", {"--help"}, Action::Help, {}, {}},
        {"help after a file", {"a.csv", "--help"}, Action::Help, {}, {}},
        {"version", {"--version"}, Action::Version, {}, {}},
        {"short help", {"a.csv", "-h"}, Action::Help, {}, {}},
        {"short version", {"-V"}, Action::Version, {}, {}},
        {"prefix", {"--vers"}, Action::Version, {}, {}},
        {"cluster", {"-Vh"}, Action::Version, {}, {}},
        {"help with a value", {"--help=x"}, Action::UsageError, {},
         "option '--help' doesn't allow an argument"},
        {"first of help and version", {"--version", "--help"}, Action::Version, {}, {}},
        {"short unknown option", {"-x"}, Action::UsageError, {}, "invalid option -- 'x'"},
        {"long unknown option", {"a.csv", "--helpme"}, Action::UsageError, {},
         "unrecognized option '--helpme'"},
        {"lone dash", {"-"}, Action::UsageError, {},
         "'-' (standard input) is read by cindral-cli only"},
        {"unknown option before help", {"-x", "--help"}, Action::UsageError, {},
         "invalid option -- 'x'"},
        {"help before an unknown option", {"-h", "--bogus"}, Action::Help, {}, {}},
        {"after --, dashes are files", {"a.csv", "--", "-x", "--help", "--"}, Action::OpenWindow,
         {"a.csv", "-x", "--help", "--"}, {}},
        {"-- alone", {"--"}, Action::OpenWindow, {}, {}},
        {"a file inside a dash folder", {"./-x"}, Action::OpenWindow, {"./-x"}, {}},
    };
    for (const ParseCase& c : cases) {
        // SCOPED_TRACE adds the case name to any failure reported below it.
        SCOPED_TRACE(c.name);
        const WindowArguments parsed = parseWindowArguments(c.args);
        EXPECT_EQ(parsed.action, c.action);
        EXPECT_EQ(parsed.files, c.files);
        EXPECT_EQ(parsed.error, c.error);
    }
}

struct ProgramRun
{
    // -1 means the program did not finish in time; -2 means it did not exit normally.
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the built window program with no display at all: anything that needs a window fails.
ProgramRun runWithoutDisplay(const QStringList& args, const QString& configHome,
                      const QString& stdoutFile = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Forcing xcb with no DISPLAY makes Qt's platform plugin fail, so any attempt to open the
    // window ends the process with an error.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Settings then land under this temporary folder, where the test looks for the Vexmoor folder.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    QProcess process;
    process.setProcessEnvironment(env);
    if (!stdoutFile.isEmpty())
        process.setStandardOutputFile(stdoutFile);
    // CINDRAL_WINDOW is the built program's path, given to the test as a macro at build time.
    process.start(QStringLiteral(CINDRAL_WINDOW), args);
    ProgramRun run;
    // After 20 s a hung program is killed and its run keeps status -1.
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // A crash gives -2, so it cannot be mistaken for an exit code.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

class WindowProgram : public testing::Test
{
protected:
    QTemporaryDir config;
};

TEST_F(WindowProgram, WithoutADisplayTheWindowCannotOpen)
{
    // The proof that the runs below would have failed had they tried to open the window.
    const ProgramRun run = runWithoutDisplay({}, config.path());
    EXPECT_NE(run.status, 0);
}

TEST_F(WindowProgram, AnswersHelpVersionAndUsageErrorsWithoutAWindow)
{
    const ProgramRun help = runWithoutDisplay({"--help"}, config.path());
    EXPECT_EQ(help.status, 0);
    // Help goes to stdout with status 0 and nothing on stderr.
    EXPECT_TRUE(help.out.startsWith("Usage: cindral [FILE]...\n")) << help.out.constData();
    EXPECT_TRUE(help.out.contains("--version")) << help.out.constData();
    EXPECT_EQ(help.err, "");

    const ProgramRun version = runWithoutDisplay({"a.csv", "--version"}, config.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.startsWith("cindral (Cindral) " CINDRAL_VERSION "\nCopyright (C) "))
        << version.out.constData();
    EXPECT_EQ(version.err, "");

    const ProgramRun bad = runWithoutDisplay({"a.csv", "-x"}, config.path());
    // A usage error gives status 2, an empty stdout and a hint pointing at --help.
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "cindral: invalid option -- 'x'\n"
                       "Try 'cindral --help' for more information.\n");

    // None of them started the window, which writes its settings at start-up.
    EXPECT_FALSE(QDir(config.path()).exists(QStringLiteral("Vexmoor")));
}

// Both programs read -h, -V and their long forms alike and word a misread option alike: only
// the program's name differs.
TEST_F(WindowProgram, AnswersAsCindralCliDoes)
{
    const auto runCli = [](const QStringList& args) {
        QProcess process;
        process.start(QStringLiteral(CINDRAL_CLI), args);
        ProgramRun run;
        if (process.waitForFinished(20000)) {
            // Unlike runWithoutDisplay, the CLI runs with the inherited environment and without
            // the crash check.
            run.status = process.exitCode();
            run.out = process.readAllStandardOutput();
            run.err = process.readAllStandardError();
        }
        return run;
    };
    const struct { const char* name; QStringList args; } cases[] = {
        {"unknown long", {"--bogus"}},
        {"unknown short", {"-x"}},
        {"flag with a value", {"--version=2"}},
        {"unknown long with a value", {"--colour=red"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun window = runWithoutDisplay(c.args, config.path());
        const ProgramRun cli = runCli(c.args);
        EXPECT_EQ(window.status, 2);
        EXPECT_EQ(cli.status, 2);
        EXPECT_TRUE(window.err.startsWith("cindral: ")) << window.err.constData();
        // mid(9) and mid(13) drop "cindral: " and "cindral-cli: ", and both programs' names in the
        // help hint become X, so only the wording must match.
        EXPECT_EQ(window.err.mid(9).replace("'cindral --help'", "'X --help'"),
                  cli.err.mid(13).replace("'cindral-cli --help'", "'X --help'"));
    }
    for (const char* version : {"-V", "--version"}) {
        const QByteArray window = runWithoutDisplay({version}, config.path()).out;
        const QByteArray cli = runCli({version}).out;
        EXPECT_TRUE(window.startsWith("cindral (Cindral) " CINDRAL_VERSION "\n")) << window.constData();
        EXPECT_EQ(window.mid(window.indexOf('\n')), cli.mid(cli.indexOf('\n')));
        EXPECT_TRUE(cli.startsWith("cindral-cli (Cindral) " CINDRAL_VERSION "\n")) << cli.constData();
    }
    // "--he" is a prefix of --help, accepted like "--vers" in the parse table.
    for (const char* help : {"-h", "--he"}) {
        EXPECT_TRUE(runWithoutDisplay({help}, config.path()).out.startsWith("Usage: cindral "));
        EXPECT_TRUE(runCli({help}).out.startsWith("Usage: cindral-cli "));
    }
}

TEST_F(WindowProgram, HelpThatCannotBeWrittenFails)
{
    // /dev/full refuses every write, so printing help must fail with status 1 and say so on
    // stderr.
    const ProgramRun run = runWithoutDisplay({"--help"}, config.path(), QStringLiteral("/dev/full"));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("write error")) << run.err.constData();
}

} // namespace
