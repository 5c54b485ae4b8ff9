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
    const ParseCase cases[] = {
        {"nothing", {}, Action::OpenWindow, {}, {}},
        {"files in order", {"b.csv", "/tmp/a.csv", "dir"}, Action::OpenWindow,
         {"b.csv", "/tmp/a.csv", "dir"}, {}},
        {"help", {"--help"}, Action::Help, {}, {}},
        {"help after a file", {"a.csv", "--help"}, Action::Help, {}, {}},
        {"version", {"--version"}, Action::Version, {}, {}},
        {"first of help and version", {"--version", "--help"}, Action::Version, {}, {}},
        {"short unknown option", {"-x"}, Action::UsageError, {}, "unrecognized option '-x'"},
        {"long unknown option", {"a.csv", "--helpme"}, Action::UsageError, {},
         "unrecognized option '--helpme'"},
        {"abbreviation", {"--vers"}, Action::UsageError, {}, "unrecognized option '--vers'"},
        {"lone dash", {"-"}, Action::UsageError, {}, "unrecognized option '-'"},
        {"unknown option before help", {"-h", "--help"}, Action::UsageError, {},
         "unrecognized option '-h'"},
        {"after --, dashes are files", {"a.csv", "--", "-x", "--help", "--"}, Action::OpenWindow,
         {"a.csv", "-x", "--help", "--"}, {}},
        {"-- alone", {"--"}, Action::OpenWindow, {}, {}},
        {"a file inside a dash folder", {"./-x"}, Action::OpenWindow, {"./-x"}, {}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowArguments parsed = parseWindowArguments(c.args);
        EXPECT_EQ(parsed.action, c.action);
        EXPECT_EQ(parsed.files, c.files);
        EXPECT_EQ(parsed.error, c.error);
    }
}

struct ProgramRun
{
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
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    QProcess process;
    process.setProcessEnvironment(env);
    if (!stdoutFile.isEmpty())
        process.setStandardOutputFile(stdoutFile);
    process.start(QStringLiteral(CINDRAL_WINDOW), args);
    ProgramRun run;
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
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
    EXPECT_TRUE(help.out.startsWith("Usage: cindral [FILE]...\n")) << help.out.constData();
    EXPECT_TRUE(help.out.contains("--version")) << help.out.constData();
    EXPECT_EQ(help.err, "");

    const ProgramRun version = runWithoutDisplay({"a.csv", "--version"}, config.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.startsWith("cindral " CINDRAL_VERSION "\nCopyright (C) "))
        << version.out.constData();
    EXPECT_EQ(version.err, "");

    const ProgramRun bad = runWithoutDisplay({"a.csv", "-x"}, config.path());
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "cindral: unrecognized option '-x'\n"
                       "Try 'cindral --help' for more information.\n");

    // None of them started the window, which writes its settings at start-up.
    EXPECT_FALSE(QDir(config.path()).exists(QStringLiteral("Vexmoor")));
}

TEST_F(WindowProgram, HelpThatCannotBeWrittenFails)
{
    const ProgramRun run = runWithoutDisplay({"--help"}, config.path(), QStringLiteral("/dev/full"));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("write error")) << run.err.constData();
}

} // namespace
