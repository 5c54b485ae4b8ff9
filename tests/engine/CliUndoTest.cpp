#include "TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLockFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace cindral::test;

namespace {

struct CliRun
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

CliRun runCli(const QList<QByteArray>& args)
{
    QTemporaryDir tmp;
    const QByteArray outPath = QFile::encodeName(tmp.filePath("out"));
    const QByteArray errPath = QFile::encodeName(tmp.filePath("err"));
    std::vector<char*> argv{const_cast<char*>(CINDRAL_CLI)};
    for (const QByteArray& a : args)
        argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(::open(outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
        ::dup2(::open(errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    CliRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readAll(QFile::decodeName(outPath));
    run.err = readAll(QFile::decodeName(errPath));
    return run;
}

// Every file and folder under `root`, hidden ones too, with its bytes and mode bits.
QMap<QString, QByteArray> tree(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        ::lstat(QFile::encodeName(path).constData(), &st);
        QByteArray value = QByteArray::number(st.st_mode, 8);
        if (S_ISREG(st.st_mode))
            value += ' ' + readAll(path);
        files.insert(QDir(root).relativeFilePath(path), value);
    }
    return files;
}

class CliUndoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid() && m_state.isValid());
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QByteArray local(const QString& name) const { return QFile::encodeName(path(name)); }

    QTemporaryDir m_dir;
    QTemporaryDir m_state;
};

// A tree with hidden files and folders cleaned in place, then taken back: every file is exactly
// as before, byte for byte and mode for mode.
TEST_F(CliUndoTest, UndoPutsAHiddenTreeBackByteForByte)
{
    const struct { const char* name; QByteArray text; unsigned mode; } files[] = {
        {"t/a.csv", "1,2,3\r\n4,5,6\r\n", 0644},
        {"t/.hidden.csv", "\"h\",i,\n", 0600},
        {"t/sub/b.csv", "x, y, z", 0640},
        {"t/sub/.dot/c.txt", "deep,er\n", 0755},
        {"t/.hidden-dir/d.csv", "p,q", 0644},
        {"t/sub/same.csv", "n,o", 0644},
        {"t/plain.txt", "no change", 0444},
    };
    for (const auto& f : files) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path(f.name)).absolutePath()));
        ASSERT_TRUE(writeFile(path(f.name), f.text));
        ASSERT_EQ(::chmod(local(f.name).constData(), f.mode), 0);
    }
    ASSERT_EQ(::symlink("a.csv", local("t/link.csv").constData()), 0);
    const QMap<QString, QByteArray> before = tree(path("t"));

    // The tree, and its hidden files named one by one (the walk leaves them out).
    const CliRun cleaned = runCli({"--remove", "commas", "--output-folder", local("t"), local("t"),
                                   local("t/.hidden.csv"), local("t/sub/.dot/c.txt")});
    ASSERT_EQ(cleaned.status, 0) << cleaned.err.toStdString();
    ASSERT_NE(tree(path("t")), before);

    const CliRun undone = runCli({"--undo-last-run"});
    EXPECT_EQ(undone.status, 0) << undone.err.toStdString();
    EXPECT_EQ(undone.err, "");
    EXPECT_EQ(tree(path("t")), before);

    // Nothing is left to take back.
    const CliRun again = runCli({"--undo-last-run"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(tree(path("t")), before);
}

TEST_F(CliUndoTest, AFileChangedSinceTheRunIsLeftAloneAndNamed)
{
    ASSERT_TRUE(QDir().mkpath(path("out")));
    ASSERT_TRUE(writeFile(path("a.csv"), "1,2"));
    ASSERT_TRUE(writeFile(path("b.csv"), "3,4"));
    ASSERT_TRUE(writeFile(path("out/b.csv"), "old b"));
    const CliRun run = runCli(
        {"--remove", "quotes", "--output-folder", local("out"), local("a.csv"), local("b.csv")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    ASSERT_TRUE(writeFile(path("out/b.csv"), "the user's own edit"));

    const CliRun undone = runCli({"--undo-last-run"});
    EXPECT_EQ(undone.status, 1);
    const QString outFolder = QFileInfo(path("out")).canonicalFilePath();
    EXPECT_EQ(undone.err,
              QFile::encodeName("cindral-cli: " + outFolder + "/b.csv: changed since the run\n"));
    EXPECT_FALSE(QFile::exists(path("out/a.csv")));
    EXPECT_EQ(readAll(path("out/b.csv")), "the user's own edit");
}

TEST_F(CliUndoTest, UndoGoesAlone)
{
    const CliRun run = runCli({"--undo-last-run", "--output-folder", local("."), local("x")});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.startsWith("cindral-cli: --undo-last-run goes alone\n"))
        << run.err.toStdString();
}

// Folders the run made for a tree's outputs go with the files, deepest first; a folder that
// holds something else, and one that was there before, stay.
TEST_F(CliUndoTest, UndoRemovesTheFoldersTheRunMadeOnceEmpty)
{
    for (const char* name : {"t/a.csv", "t/sub/b.csv", "t/sub/deep/c.csv", "t/other/d.csv"}) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path(name)).absolutePath()));
        ASSERT_TRUE(writeFile(path(name), "1,2"));
    }
    const QMap<QString, QByteArray> source = tree(path("t"));

    // A new output folder under a new parent: all of it goes.
    CliRun run = runCli({"--remove", "commas", "--output-folder", local("new/out"), local("t")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    ASSERT_EQ(readAll(path("new/out/sub/deep/c.csv")), "12");
    CliRun undone = runCli({"--undo-last-run"});
    EXPECT_EQ(undone.status, 0) << undone.err.toStdString();
    EXPECT_EQ(undone.err, "");
    EXPECT_FALSE(QFileInfo::exists(path("new")));

    // An output folder that was there before, and a file of the user's in a made folder.
    ASSERT_TRUE(QDir().mkpath(path("was-there")));
    run = runCli({"--remove", "commas", "--output-folder", local("was-there"), local("t")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    ASSERT_TRUE(writeFile(path("was-there/other/mine.txt"), "the user's"));
    undone = runCli({"--undo-last-run"});
    EXPECT_EQ(undone.status, 0) << undone.err.toStdString();
    EXPECT_EQ(undone.err, "");
    const QMap<QString, QByteArray> left = tree(path("was-there"));
    EXPECT_EQ(left.keys(), QStringList({"other", "other/mine.txt"}));
    EXPECT_EQ(readAll(path("was-there/other/mine.txt")), "the user's");
    EXPECT_EQ(tree(path("t")), source);
}

// While another run or undo holds the record, a run goes on without keeping and says so, and
// an undo is refused; the record of the run before is untouched.
TEST_F(CliUndoTest, ARunOrUndoWhileTheRecordIsHeld)
{
    ASSERT_TRUE(writeFile(path("a.csv"), "1,2"));
    ASSERT_TRUE(writeFile(path("b.csv"), "3,4"));
    const CliRun first = runCli({"--remove", "commas", "--output-folder", local("."), local("a.csv")});
    ASSERT_EQ(first.status, 0) << first.err.toStdString();

    QLockFile held(m_state.filePath("Vexmoor/Cindral/last-run/lock"));
    ASSERT_TRUE(held.tryLock(0));
    const CliRun second =
        runCli({"--remove", "commas", "--output-folder", local("."), local("b.csv")});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.err, "cindral-cli: the old files are not kept for undo: another Cindral run "
                          "or undo is in progress\n");
    EXPECT_EQ(readAll(path("b.csv")), "34");
    const CliRun refused = runCli({"--undo-last-run"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "cindral-cli: another Cindral run or undo is in progress\n");
    EXPECT_EQ(readAll(path("a.csv")), "12");

    held.unlock();
    const CliRun undone = runCli({"--undo-last-run"});
    EXPECT_EQ(undone.status, 0) << undone.err.toStdString();
    EXPECT_EQ(readAll(path("a.csv")), "1,2");
    EXPECT_EQ(readAll(path("b.csv")), "34");
}

} // namespace
