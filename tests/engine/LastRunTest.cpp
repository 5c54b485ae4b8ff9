#include "FileJob.h"
#include "LastRun.h"
#include "PlatformKeep.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace cindral;
using namespace cindral::test;

namespace {

RemoveChoice removeCommas()
{
    RemoveChoice choice;
    choice.option = RemoveOption::Option1;
    choice.replacement = ReplaceNothing;
    return choice;
}

struct Snapshot
{
    QByteArray bytes;
    unsigned mode = 0;
    qint64 modifiedNs = 0;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const QString& path)
{
    Snapshot s;
    s.bytes = readAll(path);
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        s.mode = st.st_mode & 07777;
        s.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return s;
}

std::ostream& operator<<(std::ostream& os, const Snapshot& s)
{
    return os << '"' << s.bytes.toStdString() << "\" mode " << std::oct << s.mode << std::dec
              << " time " << s.modifiedNs;
}

bool makeFile(const QString& path, const QByteArray& data, unsigned mode = 0644)
{
    return writeFile(path, data) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

void runKeeping(RunKeep& keep, const QString& input, const QString& output,
                const RemoveChoice& choice = removeCommas())
{
    const FileResult r = ProcessFileKeeping(input, output, choice, {}, nullptr, &keep, false);
    ASSERT_TRUE(r.ok()) << input.toStdString() << ": " << r.description.toStdString();
}

// The files kept by the newest run in the state folder.
QStringList keptFiles(const QString& folder = LastRunFolder())
{
    const QStringList runs = QDir(folder).entryList({"run-*"}, QDir::Dirs, QDir::Name);
    if (runs.isEmpty())
        return {};
    return QDir(folder + '/' + runs.last() + "/kept").entryList(QDir::Files);
}

QStringList leftAloneNames(const UndoResult& result)
{
    QStringList names;
    for (const auto& [path, why] : result.leftAlone)
        names.append(QFileInfo(path).fileName() + QLatin1String(": ") + why);
    return names;
}

class LastRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_data.isValid() && m_state.isValid());
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
    }
    QString data(const QString& name) const { return m_data.filePath(name); }
    // Where old files are copied, not linked.
    bool onAnotherFileSystem(const QTemporaryDir& folder) const
    {
        struct stat a, b;
        return folder.isValid() && ::stat(QFile::encodeName(folder.path()).constData(), &a) == 0 &&
               ::stat(QFile::encodeName(m_data.path()).constData(), &b) == 0 &&
               a.st_dev != b.st_dev;
    }

    QTemporaryDir m_data;
    QTemporaryDir m_state;
};

TEST_F(LastRunTest, FolderFollowsXdgStateHome)
{
    EXPECT_EQ(LastRunFolder(), m_state.path() + "/Vexmoor/Cindral/last-run");
    qputenv("XDG_STATE_HOME", "relative/is/ignored");
    EXPECT_EQ(LastRunFolder(), QDir::homePath() + "/.local/state/Vexmoor/Cindral/last-run");
}

// In place, as most runs are: every byte, mode and time comes back.
TEST_F(LastRunTest, UndoAfterAnInPlaceRunRestoresBytesModesAndTimes)
{
    const struct { const char* name; QByteArray text; unsigned mode; } files[] = {
        {"a.csv", "1,2,3\n4,5,6\n", 0644},
        {"private.csv", "x,y", 0600},
        {"script.sh", "echo a,b\n", 0755},
        {"empty.csv", "", 0640},
        {"no-commas.txt", "nothing to do\n", 0444},
    };
    QList<Snapshot> before;
    for (const auto& f : files) {
        ASSERT_TRUE(makeFile(data(f.name), f.text, f.mode));
        before.append(snapshot(data(f.name)));
    }
    {
        RunKeep keep;
        ASSERT_TRUE(keep.isRecording()) << keep.errorString().toStdString();
        for (const auto& f : files)
            runKeeping(keep, data(f.name), data(f.name));
    }
    ASSERT_EQ(readAll(data("a.csv")), "123\n456\n");
    EXPECT_EQ(ReadLastRun().size(), qsizetype(std::size(files)));

    const UndoResult result = UndoLastRun();
    EXPECT_TRUE(result.ok()) << leftAloneNames(result).join('\n').toStdString();
    EXPECT_EQ(result.restored.size(), qsizetype(std::size(files)));
    for (qsizetype i = 0; i < qsizetype(std::size(files)); ++i)
        EXPECT_EQ(snapshot(data(files[i].name)), before[i]) << files[i].name;
    // Taken back once: nothing is left to undo, and nothing kept.
    EXPECT_TRUE(ReadLastRun().isEmpty());
    EXPECT_EQ(QDir(LastRunFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    EXPECT_TRUE(UndoLastRun().nothingToUndo);
}

TEST_F(LastRunTest, FilesCreatedByTheRunAreDeletedAndChangedOnesLeftAlone)
{
    ASSERT_TRUE(QDir(m_data.path()).mkdir("out"));
    ASSERT_TRUE(makeFile(data("in1.csv"), "a,b"));
    ASSERT_TRUE(makeFile(data("in2.csv"), "c,d"));
    ASSERT_TRUE(makeFile(data("in3.csv"), "e,f"));
    ASSERT_TRUE(makeFile(data("out/in3.csv"), "old"));
    ASSERT_TRUE(makeFile(data("inplace.csv"), "g,h"));
    {
        RunKeep keep;
        for (const char* name : {"in1.csv", "in2.csv", "in3.csv"})
            runKeeping(keep, data(name), data(QStringLiteral("out/") + name));
        runKeeping(keep, data("inplace.csv"), data("inplace.csv"));
    }
    // The user works on after the run: one output edited, one replaced by a new file of the
    // same size, one deleted.
    ASSERT_TRUE(makeFile(data("out/in2.csv"), "edited by the user"));
    ASSERT_TRUE(QFile::remove(data("out/in3.csv")));
    ASSERT_TRUE(makeFile(data("out/in3.csv"), "ef"));
    ASSERT_TRUE(QFile::remove(data("inplace.csv")));

    const UndoResult result = UndoLastRun();
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.removed,
              QStringList{QFileInfo(data("out")).canonicalFilePath() + "/in1.csv"});
    EXPECT_FALSE(QFile::exists(data("out/in1.csv")));
    EXPECT_EQ(leftAloneNames(result),
              QStringList({"inplace.csv: deleted since the run", "in2.csv: changed since the run",
                           "in3.csv: changed since the run"}));
    EXPECT_EQ(readAll(data("out/in2.csv")), "edited by the user");
    EXPECT_EQ(readAll(data("out/in3.csv")), "ef");
    EXPECT_FALSE(QFile::exists(data("inplace.csv")));
    // What was left alone stays recorded, its old content kept for a later undo.
    const QList<LastRunEntry> left = ReadLastRun();
    ASSERT_EQ(left.size(), 3);
    for (const LastRunEntry& e : left) {
        if (e.kind == LastRunEntry::Kept) {
            EXPECT_EQ(readAll(e.kept), QFileInfo(e.target).fileName() == "in3.csv" ? "old" : "g,h");
        }
    }
}

TEST_F(LastRunTest, ASecondRunDiscardsWhatTheFirstKept)
{
    ASSERT_TRUE(makeFile(data("a.csv"), "1,2"));
    ASSERT_TRUE(makeFile(data("b.csv"), "3,4"));
    {
        RunKeep keep;
        runKeeping(keep, data("a.csv"), data("a.csv"));
        runKeeping(keep, data("b.csv"), data("b.csv"));
    }
    ASSERT_EQ(keptFiles().size(), 2);
    {
        RunKeep keep;
        RemoveChoice semicolons = removeCommas();
        semicolons.replacement = ReplaceSemiColon;
        ASSERT_TRUE(makeFile(data("c.csv"), "5,6"));
        runKeeping(keep, data("c.csv"), data("c.csv"), semicolons);
    }
    EXPECT_EQ(keptFiles().size(), 1);
    EXPECT_EQ(QDir(LastRunFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    const UndoResult result = UndoLastRun();
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(readAll(data("c.csv")), "5,6");
    EXPECT_EQ(readAll(data("a.csv")), "12");
    EXPECT_EQ(readAll(data("b.csv")), "34");
}

// The same file twice in one run: the second write must not keep the first one's output.
TEST_F(LastRunTest, AFileWrittenTwiceComesBackAsBeforeTheRun)
{
    ASSERT_TRUE(makeFile(data("a.csv"), "\"x\",1,"));
    {
        RunKeep keep;
        runKeeping(keep, data("a.csv"), data("a.csv"));
        RemoveChoice quotes;
        quotes.option = RemoveOption::Option4;
        runKeeping(keep, data("a.csv"), data("a.csv"), quotes);
    }
    ASSERT_EQ(readAll(data("a.csv")), "x1");
    EXPECT_EQ(ReadLastRun().size(), 1);
    EXPECT_TRUE(UndoLastRun().ok());
    EXPECT_EQ(readAll(data("a.csv")), "\"x\",1,");
}

// A run cut short (cancelled, crashed, killed) never wrote its manifest: what it did so far
// can still be taken back, and the lock its process left does not stand in the way.
TEST_F(LastRunTest, ARunCutShortCanBeUndoneForWhatItDid)
{
    ASSERT_TRUE(makeFile(data("a.csv"), "1,2"));
    ASSERT_TRUE(makeFile(data("b.csv"), "3,4"));
    const pid_t child = ::fork();
    if (child == 0) {
        // Ends without its destructors, as a killed process does.
        auto* keep = new RunKeep;
        const bool done = keep->isRecording() &&
                          ProcessFileKeeping(data("a.csv"), data("a.csv"), removeCommas(), {},
                                             nullptr, keep, false)
                              .ok();
        std::atomic<bool> cancel{true};
        const FileResult cancelled = ProcessFileKeeping(data("b.csv"), data("b.csv"),
                                                        removeCommas(), {}, &cancel, keep, false);
        ::_exit(done && cancelled.cancelled ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_FALSE(QFileInfo::exists(LastRunFolder() + "/run-1/record"));

    const QList<LastRunEntry> record = ReadLastRun();
    ASSERT_EQ(record.size(), 1);
    EXPECT_EQ(QFileInfo(record[0].target).fileName(), "a.csv");
    const UndoResult result = UndoLastRun();
    EXPECT_TRUE(result.ok()) << result.refused.toStdString();
    EXPECT_EQ(readAll(data("a.csv")), "1,2");
    EXPECT_EQ(readAll(data("b.csv")), "3,4");
}

// Two runs, or a run and an undo, at once would mix their records: the second run keeps
// nothing and leaves the record alone, an undo is refused until the run is over.
TEST_F(LastRunTest, OneRunOrUndoAtATime)
{
    ASSERT_TRUE(makeFile(data("a.csv"), "1,2"));
    ASSERT_TRUE(makeFile(data("b.csv"), "3,4"));
    auto first = std::make_unique<RunKeep>();
    ASSERT_TRUE(first->isRecording()) << first->errorString().toStdString();
    runKeeping(*first, data("a.csv"), data("a.csv"));
    {
        RunKeep second;
        EXPECT_FALSE(second.isRecording());
        EXPECT_EQ(second.errorString(), LastRunBusyText());
        runKeeping(second, data("b.csv"), data("b.csv"));
    }
    const UndoResult refused = UndoLastRun();
    EXPECT_EQ(refused.refused, LastRunBusyText());
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(readAll(data("a.csv")), "12");

    first.reset();
    const QList<LastRunEntry> record = ReadLastRun();
    ASSERT_EQ(record.size(), 1);
    EXPECT_EQ(QFileInfo(record[0].target).fileName(), "a.csv");
    const UndoResult result = UndoLastRun();
    EXPECT_TRUE(result.ok()) << result.refused.toStdString();
    EXPECT_EQ(readAll(data("a.csv")), "1,2");
    EXPECT_EQ(readAll(data("b.csv")), "34");
    // Each holder lets go when it is done.
    EXPECT_TRUE(RunKeep().isRecording());
}

TEST_F(LastRunTest, ALinkedTargetStaysALinkAndItsFileComesBack)
{
    ASSERT_TRUE(makeFile(data("real.csv"), "a,b"));
    ASSERT_TRUE(QFile::link(data("real.csv"), data("link.csv")));
    {
        RunKeep keep;
        runKeeping(keep, data("link.csv"), data("link.csv"));
    }
    ASSERT_EQ(readAll(data("real.csv")), "ab");
    EXPECT_TRUE(UndoLastRun().ok());
    EXPECT_TRUE(QFileInfo(data("link.csv")).isSymLink());
    EXPECT_EQ(readAll(data("real.csv")), "a,b");
}

// Where the state folder is on another file system, old files are copied, until the copies
// would pass the limit; a file beyond it is named as not kept.
TEST_F(LastRunTest, OnAnotherFileSystemOldFilesAreCopiedUpToTheLimit)
{
    QTemporaryDir otherFs(QStringLiteral("/dev/shm/cindral-state-XXXXXX"));
    if (!onAnotherFileSystem(otherFs))
        GTEST_SKIP() << "needs /dev/shm on a file system other than the temporary folder's";
    const QString folder = otherFs.filePath("last-run");
    ASSERT_TRUE(makeFile(data("a.csv"), "1,2,3", 0600));
    ASSERT_TRUE(makeFile(data("b.csv"), "4,5,6"));
    const Snapshot before = snapshot(data("a.csv"));
    {
        RunKeep keep(folder, 8); // room for a.csv's 5 bytes, not for b.csv's too
        runKeeping(keep, data("a.csv"), data("a.csv"));
        runKeeping(keep, data("b.csv"), data("b.csv"));
    }
    const UndoResult result = UndoLastRun(folder);
    EXPECT_EQ(leftAloneNames(result), QStringList{"b.csv: was not kept, cannot be put back"});
    EXPECT_EQ(snapshot(data("a.csv")), before);
    EXPECT_EQ(readAll(data("b.csv")), "456");
    EXPECT_TRUE(ReadLastRun(folder).isEmpty());
}

// A replacement that did not happen (the rename failed) leaves its target out of the record.
TEST_F(LastRunTest, AReplacementThatFailedIsForgotten)
{
    ASSERT_TRUE(makeFile(data("a.csv"), "1,2"));
    ASSERT_TRUE(makeFile(data("b.csv"), "3,4"));
    ASSERT_TRUE(makeFile(data("new"), "12"));
    {
        RunKeep keep;
        QFile newFile(data("new"));
        ASSERT_TRUE(newFile.open(QIODevice::ReadOnly));
        const RunKeep::Ticket failed = keep.beforeReplacing(data("a.csv"), newFile.handle());
        keep.afterReplacing(failed, false);
        runKeeping(keep, data("b.csv"), data("b.csv"));
    }
    const QList<LastRunEntry> record = ReadLastRun();
    ASSERT_EQ(record.size(), 1);
    EXPECT_EQ(QFileInfo(record[0].target).fileName(), "b.csv");
    EXPECT_EQ(keptFiles().size(), 1);
}

// A record names only what the program wrote there: kept names of digits, absolute targets
// without "." or ".." steps. A line naming anything else is not acted on, however well its
// identities match.
TEST_F(LastRunTest, RecordLinesNamingAnythingElseAreIgnored)
{
    ASSERT_TRUE(makeFile(data("a.csv"), "1,2"));
    ASSERT_TRUE(makeFile(data("victim.csv"), "the user's"));
    ASSERT_TRUE(QDir(m_data.path()).mkdir("sub"));
    {
        RunKeep keep;
        runKeeping(keep, data("a.csv"), data("a.csv"));
    }
    const QString run = LastRunFolder() + "/run-1";
    ASSERT_TRUE(QFileInfo::exists(run + "/record"));
    // What a planted kept name would reach from the kept folder.
    ASSERT_TRUE(makeFile(m_state.filePath("Vexmoor/planted"), "planted"));
    const auto id = [](const QString& path) {
        return platform::identityAt(AT_FDCWD, QFile::encodeName(path)).text();
    };
    const QString victim = QFileInfo(data("victim.csv")).canonicalFilePath();
    const QString folder = QFileInfo(victim).absolutePath();
    const QByteArray planted[] = {
        "K\t../../../planted\t" + QFile::encodeName(victim) + "\t" + id(folder) + "\t" +
            id(m_state.filePath("Vexmoor/planted")) + "\t" + id(victim),
        "C\t" + QFile::encodeName(folder + "/sub/../victim.csv") + "\t" + id(folder) + "\t" +
            id(victim),
        "C\tvictim.csv\t" + id(folder) + "\t" + id(victim),
        "K\t\t" + QFile::encodeName(victim) + "\t" + id(folder) + "\t" + id(victim) + "\t" +
            id(victim),
    };
    QFile record(run + "/record");
    ASSERT_TRUE(record.open(QIODevice::Append));
    for (const QByteArray& line : planted)
        ASSERT_EQ(record.write(line + '\n'), line.size() + 1);
    record.close();

    ASSERT_EQ(ReadLastRun().size(), 1);
    const UndoResult result = UndoLastRun();
    EXPECT_TRUE(result.ok()) << leftAloneNames(result).join('\n').toStdString();
    EXPECT_EQ(result.restored.size(), 1);
    EXPECT_TRUE(result.removed.isEmpty());
    EXPECT_EQ(readAll(data("victim.csv")), "the user's");
    EXPECT_EQ(readAll(m_state.filePath("Vexmoor/planted")), "planted");
    EXPECT_EQ(readAll(data("a.csv")), "1,2");
}

// The record is written ahead: a run stopped between a file's record line and its rename leaves
// a line whose target still holds the old file. Undo finds the old file there and does nothing
// to it; its kept file goes only with the undone record.
TEST_F(LastRunTest, ATargetStillHoldingTheOldFileIsLeftAsItIs)
{
    ASSERT_TRUE(makeFile(data("a.csv"), "1,2"));
    ASSERT_TRUE(makeFile(data("b.csv"), "3,4"));
    ASSERT_TRUE(makeFile(data("new"), "34"));
    const Snapshot before = snapshot(data("b.csv"));
    {
        RunKeep keep;
        runKeeping(keep, data("a.csv"), data("a.csv"));
        QFile newFile(data("new"));
        ASSERT_TRUE(newFile.open(QIODevice::ReadOnly));
        // No afterReplacing: the process stopped here.
        keep.beforeReplacing(data("b.csv"), newFile.handle());
    }
    ASSERT_EQ(ReadLastRun().size(), 2);
    ASSERT_EQ(keptFiles().size(), 2);
    const UndoResult result = UndoLastRun();
    EXPECT_TRUE(result.ok()) << leftAloneNames(result).join('\n').toStdString();
    EXPECT_EQ(result.restored, QStringList{QFileInfo(data("a.csv")).canonicalFilePath()});
    EXPECT_EQ(readAll(data("a.csv")), "1,2");
    EXPECT_EQ(snapshot(data("b.csv")), before);
    EXPECT_TRUE(ReadLastRun().isEmpty());
}

// An undo stopped after putting a copy back, when run again, finds the target as before and
// clears what the stopped one left under a temporary name: never the target itself, though its
// name begins the same way.
TEST_F(LastRunTest, AnUndoRunAgainKeepsATargetNamedLikeATemporaryFile)
{
    const QString target = data(".cindral-a.csv");
    ASSERT_TRUE(makeFile(target, "1,2"));
    {
        RunKeep keep;
        runKeeping(keep, target, target);
    }
    ASSERT_EQ(readAll(target), "12");
    // What the stopped undo did: the old bytes put back through a new file, noted in its log.
    ASSERT_TRUE(makeFile(data("putback"), "1,2"));
    ASSERT_TRUE(QFile::remove(target) && QFile::rename(data("putback"), target));
    const QString canonical = QFileInfo(target).canonicalFilePath();
    QFile log(LastRunFolder() + "/run-1/undo");
    ASSERT_TRUE(log.open(QIODevice::Append));
    const QByteArray line = "P\t" + QFile::encodeName(canonical).toPercentEncoding("/") + '\t' +
                            platform::identityAt(AT_FDCWD, QFile::encodeName(canonical)).text() +
                            '\n';
    ASSERT_EQ(log.write(line), line.size());
    log.close();

    const UndoResult result = UndoLastRun();
    EXPECT_TRUE(result.ok()) << leftAloneNames(result).join('\n').toStdString();
    EXPECT_EQ(readAll(target), "1,2");
    EXPECT_TRUE(ReadLastRun().isEmpty());
}

// An undo stopped between naming the copy it puts back and renaming it, run again, puts the
// file back and takes that copy away.
TEST_F(LastRunTest, AnUndoRunAgainRemovesTheCopyTheStoppedOneLeft)
{
    QTemporaryDir otherFs(QStringLiteral("/dev/shm/cindral-state-XXXXXX"));
    if (!onAnotherFileSystem(otherFs))
        GTEST_SKIP() << "needs /dev/shm on a file system other than the temporary folder's";
    const QString folder = otherFs.filePath("last-run");
    ASSERT_TRUE(makeFile(data("a.csv"), "1,2"));
    const Snapshot before = snapshot(data("a.csv"));
    {
        RunKeep keep(folder);
        runKeeping(keep, data("a.csv"), data("a.csv"));
    }
    const QString orphan = data(".cindral-Ab3dE6gH");
    ASSERT_TRUE(makeFile(orphan, "1,2"));
    QFile log(folder + "/run-1/undo");
    ASSERT_TRUE(log.open(QIODevice::Append));
    const QByteArray line =
        "P\t" + QFile::encodeName(QFileInfo(data("a.csv")).canonicalFilePath()).toPercentEncoding("/") +
        '\t' + platform::identityAt(AT_FDCWD, QFile::encodeName(orphan)).text() + '\n';
    ASSERT_EQ(log.write(line), line.size());
    log.close();

    const UndoResult result = UndoLastRun(folder);
    EXPECT_TRUE(result.ok()) << leftAloneNames(result).join('\n').toStdString();
    EXPECT_EQ(snapshot(data("a.csv")), before);
    EXPECT_FALSE(QFileInfo::exists(orphan));
}

// A folder on a target's path replaced by a link since the run, to a folder that holds the very
// files the run wrote (hard links): undo does not follow the link to put anything back or delete
// anything there.
TEST_F(LastRunTest, AFolderReplacedByALinkSinceTheRunIsNotFollowed)
{
    ASSERT_TRUE(QDir(m_data.path()).mkpath("sub"));
    ASSERT_TRUE(QDir(m_data.path()).mkpath("other"));
    ASSERT_TRUE(makeFile(data("sub/a.csv"), "1,2"));
    ASSERT_TRUE(makeFile(data("in.csv"), "3,4"));
    {
        RunKeep keep;
        runKeeping(keep, data("sub/a.csv"), data("sub/a.csv"));
        runKeeping(keep, data("in.csv"), data("sub/created.csv"));
    }
    for (const char* name : {"a.csv", "created.csv"})
        ASSERT_EQ(::link(QFile::encodeName(data(QStringLiteral("sub/") + name)).constData(),
                         QFile::encodeName(data(QStringLiteral("other/") + name)).constData()), 0);
    ASSERT_TRUE(QDir(m_data.path()).rename("sub", "moved"));
    ASSERT_TRUE(QFile::link(data("other"), data("sub")));

    const UndoResult result = UndoLastRun();
    EXPECT_EQ(leftAloneNames(result),
              QStringList({"a.csv: its folder was moved or replaced since the run",
                           "created.csv: its folder was moved or replaced since the run"}));
    EXPECT_EQ(readAll(data("other/a.csv")), "12");
    EXPECT_EQ(readAll(data("other/created.csv")), "34");
}

} // namespace
