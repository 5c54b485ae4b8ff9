#include "TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/xattr.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <pwd.h>
#include <unistd.h>

using namespace cindral::test;

QT_BEGIN_NAMESPACE
// Failures show texts, not bytes.
inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << '"' << bytes.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

struct CliRun
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// `env` holds NAME=VALUE settings for the child alone.
CliRun runCli(const QList<QByteArray>& args, const QList<QByteArray>& env = {})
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
        for (const QByteArray& setting : env)
            ::putenv(const_cast<char*>(setting.constData()));
        ::dup2(::open(outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
        ::dup2(::open(errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    CliRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1000;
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

// Every regular file under `root` with its bytes, mode bits and modification time; a
// temporary file of the program left behind shows as such.
QMap<QString, QByteArray> files(const QString& root)
{
    QMap<QString, QByteArray> found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        ::lstat(QFile::encodeName(path).constData(), &st);
        found.insert(QDir(root).relativeFilePath(path),
                     QByteArray::number(st.st_mode, 8) + ' ' +
                         QByteArray::number(qint64(st.st_mtim.tv_sec) * 1000000000 +
                                            st.st_mtim.tv_nsec) +
                         ' ' + readAll(path));
    }
    return found;
}

// The identity of a file as the record writes it: device, inode, size, time, mode, owner, group.
QByteArray recordIdentity(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return "0:0:0:0:0:0:0";
    return QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino)) +
           ':' + QByteArray::number(qint64(st.st_size)) + ':' +
           QByteArray::number(qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec) + ':' +
           QByteArray::number(st.st_mode) + ':' + QByteArray::number(st.st_uid) + ':' +
           QByteArray::number(st.st_gid);
}

QByteArray stateSetting(const QString& folder)
{
    return "XDG_STATE_HOME=" + QFile::encodeName(folder);
}

QByteArray faultSettings(const char* fault)
{
    return QByteArray("CINDRAL_RECORD_FAULT=") + fault;
}

QByteArray preload()
{
    return QByteArray("LD_PRELOAD=") + CINDRAL_RECORD_FAULTS;
}

// A tmpfs of 256 KiB mounted at `folder` for as long as this lives; `why` says why not (it takes
// root).
struct SmallDisk
{
    explicit SmallDisk(const QString& folder) : path(QFile::encodeName(folder))
    {
        if (::geteuid() != 0)
            why = "mounting a small tmpfs needs root";
        else if (!QDir().mkpath(folder) || ::mount("tmpfs", path.constData(), "tmpfs", 0, "size=256k") != 0)
            why = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    }
    ~SmallDisk()
    {
        if (why.empty())
            ::umount2(path.constData(), MNT_DETACH);
    }
    // Fills the disk with a file, then frees one page of it.
    bool fillButOnePage() const
    {
        const int filler = ::open((path + "/filler").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const QByteArray page(4096, 'f');
        qint64 size = 0;
        while (filler >= 0 && ::write(filler, page.constData(), page.size()) == page.size())
            size += page.size();
        const bool freed = filler >= 0 && size > 0 && ::ftruncate(filler, size - page.size()) == 0;
        ::close(filler);
        return freed;
    }

    QByteArray path;
    std::string why;
};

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
    // Hidden folders are not walked: their files stay as they were without being put back.
    EXPECT_EQ(undone.out, "put back 5 files, deleted 1, left 0 alone\n");
    EXPECT_EQ(tree(path("t")), before);

    // Nothing is left to take back.
    const CliRun again = runCli({"--undo-last-run"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, "nothing to undo\n");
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
    EXPECT_EQ(undone.out, "put back 0 files, deleted 1, left 1 alone\n");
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

    // As another run holds it.
    const int held = ::open(QFile::encodeName(m_state.filePath("Vexmoor/Cindral/last-run/lock")),
                            O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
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

    ::close(held);
    const CliRun undone = runCli({"--undo-last-run"});
    EXPECT_EQ(undone.status, 0) << undone.err.toStdString();
    EXPECT_EQ(readAll(path("a.csv")), "1,2");
    EXPECT_EQ(readAll(path("b.csv")), "34");
}

// A run stopped at each point of keeping its record, by a kill or by a signal it handles: undo
// then puts every file back exactly (bytes, mode bits, time), leaves an earlier run's results
// alone, and no temporary file of the program is left.
TEST_F(CliUndoTest, ARunStoppedAtAnyPointOfItsRecordIsTakenBack)
{
    const struct { const char* name; const char* fault; int status; } points[] = {
        {"killed while its record is made", "start:1", -SIGKILL},
        {"killed before an intent line", "intent:3", -SIGKILL},
        {"killed between an intent line and its rename", "rename:3", -SIGKILL},
        {"killed with a new file named, before its rename", "named:3", -SIGKILL},
        {"killed right after a rename", "renamed:3", -SIGKILL},
        {"killed before the record is closed", "record:1", -SIGKILL},
        {"SIGINT after a rename", "renamed:2:2", 128 + SIGINT},
        {"SIGTERM before an intent line", "intent:4:15", 128 + SIGTERM},
        {"SIGHUP between an intent line and its rename", "rename:1:1", 128 + SIGHUP},
    };
    const struct { const char* name; QByteArray text; unsigned mode; } inputs[] = {
        {"a.csv", "1,2,3\n", 0644}, {"b.csv", "x,y", 0600},     {"c.sh", "echo a,b\n", 0755},
        {"d.csv", "", 0640},         {"e.csv", "p,q,r", 0444}, {"sub/f.csv", "s,t", 0664},
    };
    for (size_t row = 0; row < std::size(points); ++row) {
        SCOPED_TRACE(points[row].name);
        const QString t = path(QStringLiteral("t%1").arg(row));
        for (const auto& f : inputs) {
            const QString file = t + '/' + f.name;
            ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
            ASSERT_TRUE(writeFile(file, f.text));
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), f.mode), 0);
        }
        ASSERT_TRUE(writeFile(t + "-earlier.csv", "1,2"));
        const CliRun earlier = runCli({"--remove", "commas", "--output-folder", QFile::encodeName(path(".")),
                                       QFile::encodeName(t + "-earlier.csv")});
        ASSERT_EQ(earlier.status, 0) << earlier.err.toStdString();
        const QMap<QString, QByteArray> before = files(t);

        const CliRun stopped =
            runCli({"--remove", "commas", "--output-folder", QFile::encodeName(t), QFile::encodeName(t)},
                   {preload(), faultSettings(points[row].fault)});
        EXPECT_EQ(stopped.status, points[row].status) << stopped.err.toStdString();
        if (points[row].status > 0) {
            // Stopped cleanly: the record is closed.
            const QStringList records = QDir(m_state.filePath("Vexmoor/Cindral/last-run"))
                                            .entryList({"run-*"}, QDir::Dirs);
            ASSERT_EQ(records.size(), 1);
            EXPECT_TRUE(QFileInfo::exists(m_state.filePath("Vexmoor/Cindral/last-run/" +
                                                           records[0] + "/record")));
        }

        const CliRun undone = runCli({"--undo-last-run"});
        EXPECT_EQ(undone.status, 0) << undone.err.toStdString();
        EXPECT_EQ(files(t), before);
        EXPECT_EQ(readAll(t + "-earlier.csv"), "12");
    }
}

// The same file twice in one run, and its second write fails: the undo still puts back the
// file as it was before the run.
TEST_F(CliUndoTest, AFailedSecondWriteOfAFileKeepsItsUndo)
{
    ASSERT_TRUE(writeFile(path("a.csv"), "1,2,3"));
    ASSERT_EQ(::chmod(local("a.csv").constData(), 0640), 0);
    const QMap<QString, QByteArray> before = files(m_dir.path());
    const CliRun run = runCli({"--remove", "commas", "--output-folder", local("."), local("a.csv"),
                               local("a.csv")},
                              {preload(), faultSettings("fail:2")});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("Input/output error")) << run.err.toStdString();
    ASSERT_EQ(readAll(path("a.csv")), "123");

    const CliRun undone = runCli({"--undo-last-run"});
    EXPECT_EQ(undone.status, 0) << undone.err.toStdString();
    EXPECT_EQ(undone.out, "put back 1 file, deleted 0, left 0 alone\n");
    EXPECT_EQ(files(m_dir.path()), before);
}

// Old files kept as copies (the state folder on another file system) are put back as new files;
// an undo stopped on the way is run again and finishes the rest, the files it put back already
// known for what they are.
TEST_F(CliUndoTest, AnUndoStoppedHalfWayFinishesWhenRunAgain)
{
    struct stat shm, tmp;
    if (::stat("/dev/shm", &shm) != 0 || ::stat(local(".").constData(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "needs a writable /dev/shm on a file system other than the temporary folder's";
    for (const char* fault : {"renamed:1", "rename:2"}) {
        SCOPED_TRACE(fault);
        QTemporaryDir state(QStringLiteral("/dev/shm/cindral-state-XXXXXX"));
        ASSERT_TRUE(state.isValid());
        const QString t = path(QStringLiteral("t-") + fault);
        for (const char* name : {"a.csv", "b.csv", "c.csv"}) {
            ASSERT_TRUE(QDir().mkpath(t));
            ASSERT_TRUE(writeFile(t + '/' + name, QByteArray(name) + ",1,2"));
        }
        ASSERT_EQ(::chmod(QFile::encodeName(t + "/b.csv").constData(), 02750), 0);
        const QMap<QString, QByteArray> before = files(t);
        const QList<QByteArray> env{stateSetting(state.path())};
        const CliRun run = runCli({"--remove", "commas", "--output-folder", QFile::encodeName(t),
                                   QFile::encodeName(t)}, env);
        ASSERT_EQ(run.status, 0) << run.err.toStdString();

        const CliRun stopped =
            runCli({"--undo-last-run"}, {stateSetting(state.path()), preload(), faultSettings(fault)});
        EXPECT_EQ(stopped.status, -SIGKILL);
        const CliRun undone = runCli({"--undo-last-run"}, env);
        EXPECT_EQ(undone.status, 0) << undone.err.toStdString();
        EXPECT_EQ(undone.err, "");
        EXPECT_EQ(undone.out, "put back 2 files, deleted 0, left 0 alone\n");
        EXPECT_EQ(files(t), before);
        EXPECT_EQ(runCli({"--undo-last-run"}, env).out, "nothing to undo\n");
    }
}

// A run never works beside an undo: it waits until the undo is over, then keeps as usual.
TEST_F(CliUndoTest, ARunWaitsForAnUndoInProgress)
{
    ASSERT_TRUE(writeFile(path("a.csv"), "1,2"));
    ASSERT_TRUE(writeFile(path("b.csv"), "3,4"));
    ASSERT_EQ(runCli({"--remove", "commas", "--output-folder", local("."), local("a.csv")}).status, 0);
    // Held as an undo holds them.
    const QByteArray folder = QFile::encodeName(m_state.filePath("Vexmoor/Cindral/last-run/"));
    const int undoLock = ::open(folder + "undo.lock", O_RDONLY | O_CLOEXEC);
    const int lock = ::open(folder + "lock", O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(undoLock >= 0 && lock >= 0);
    ASSERT_EQ(::flock(undoLock, LOCK_EX), 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);

    std::atomic<bool> done{false};
    CliRun run;
    std::thread runner([&] {
        run = runCli({"--remove", "commas", "--output-folder", local("."), local("b.csv")});
        done = true;
    });
    ::usleep(500 * 1000);
    EXPECT_FALSE(done.load());
    EXPECT_EQ(readAll(path("b.csv")), "3,4");
    ::close(lock);
    ::close(undoLock);
    runner.join();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "cindral-cli: waiting for the undo in progress to finish\n");
    EXPECT_EQ(readAll(path("b.csv")), "34");
    const CliRun undone = runCli({"--undo-last-run"});
    EXPECT_EQ(undone.out, "put back 1 file, deleted 0, left 0 alone\n");
    EXPECT_EQ(readAll(path("b.csv")), "3,4");
    EXPECT_EQ(readAll(path("a.csv")), "12");
}

// The state folder on a disk that fills during the run: the run says once that its record
// could not be written, the files are cleaned all the same, and the old versions (of this run
// and of the one before) stay in the state folder. An undo refuses rather than take back part.
TEST_F(CliUndoTest, AFullStateDiskIsSaidAndTheOldFilesStay)
{
    const QString mnt = path("mnt");
    const SmallDisk disk(mnt);
    if (!disk.why.empty())
        GTEST_SKIP() << disk.why;
    const QString state = mnt + "/state";
    const QList<QByteArray> env{stateSetting(state)};
    ASSERT_TRUE(writeFile(mnt + "/a.csv", "1,2"));
    ASSERT_TRUE(writeFile(mnt + "/b.csv", "3,4"));
    const CliRun first = runCli({"--remove", "commas", "--output-folder", QFile::encodeName(mnt),
                                 QFile::encodeName(mnt + "/a.csv")}, env);
    ASSERT_EQ(first.status, 0) << first.err.toStdString();

    // Full, but for the one page b.csv's new content takes.
    ASSERT_TRUE(disk.fillButOnePage());

    const CliRun full = runCli({"--remove", "commas", "--output-folder", QFile::encodeName(mnt),
                                QFile::encodeName(mnt + "/b.csv")}, env);
    EXPECT_EQ(full.status, 0);
    EXPECT_EQ(full.err, "cindral-cli: the last run's record could not be written: Disk full; "
                        "undo will not be possible\n");
    EXPECT_EQ(readAll(mnt + "/b.csv"), "34");
    QStringList kept;
    for (const QByteArray& value : files(state))
        kept.append(QString::fromUtf8(value.mid(value.lastIndexOf(' ') + 1)));
    EXPECT_TRUE(kept.contains("3,4")) << kept.join('|').toStdString();
    EXPECT_TRUE(kept.contains("1,2")) << kept.join('|').toStdString();

    const QMap<QString, QByteArray> after = files(mnt);
    const CliRun undone = runCli({"--undo-last-run"}, env);
    EXPECT_EQ(undone.status, 1);
    EXPECT_EQ(undone.err, "cindral-cli: the last run's record could not be written; nothing was "
                          "undone\n");
    EXPECT_EQ(files(mnt), after);
}

// The files on another file system, so that old ones are kept as copies, and the state disk too
// full for the copy but not for the record: the run says which old files it could not keep, and
// an undo names them.
TEST_F(CliUndoTest, OldFilesThatCouldNotBeKeptAreSaid)
{
    const QString mnt = path("mnt");
    const SmallDisk disk(mnt);
    if (!disk.why.empty())
        GTEST_SKIP() << disk.why;
    const QList<QByteArray> env{stateSetting(mnt + "/state")};
    ASSERT_TRUE(writeFile(path("a.csv"), "1,2"));
    ASSERT_EQ(runCli({"--remove", "commas", "--output-folder", local("."), local("a.csv")}, env).status, 0);
    // One page free: room for the record's lines, not for a copy of 8 KiB.
    ASSERT_TRUE(disk.fillButOnePage());

    ASSERT_TRUE(writeFile(path("b.csv"), QByteArray(8192, ',')));
    const CliRun run = runCli({"--remove", "commas", "--output-folder", local("."), local("b.csv")}, env);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "cindral-cli: 1 old file could not be kept for undo: Disk full\n");
    EXPECT_EQ(readAll(path("b.csv")), "");
    const CliRun undone = runCli({"--undo-last-run"}, env);
    EXPECT_EQ(undone.status, 1);
    EXPECT_EQ(undone.err, "cindral-cli: " + QFile::encodeName(QFileInfo(path("b.csv")).canonicalFilePath()) +
                              ": was not kept, cannot be put back\n");
    EXPECT_EQ(undone.out, "put back 0 files, deleted 0, left 1 alone\n");
}

// A state folder that is not the user's own (root with another user's folder, as sudo -E gives),
// or with links where the program made folders: no file outside it is read, written, moved or
// deleted, and the program says why it does not use it.
TEST_F(CliUndoTest, AStateFolderThatIsNotTheUsersOwnIsNotUsed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to give the folder to another user";
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user nobody";
    const auto own = [&](const QString& root) {
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        (void)!::lchown(QFile::encodeName(root).constData(), nobody->pw_uid, nobody->pw_gid);
        while (it.hasNext())
            (void)!::lchown(QFile::encodeName(it.next()).constData(), nobody->pw_uid, nobody->pw_gid);
    };
    const auto link = [](const QString& to, const QString& at) {
        return ::symlink(QFile::encodeName(to).constData(), QFile::encodeName(at).constData()) == 0;
    };
    const struct {
        const char* name;
        // Makes the state home's folders; returns what the run and the undo say.
        std::function<bool(const QString& folder, const QString& elsewhere)> plant;
        QByteArray refusal; // after "the old files are not kept for undo: " and alone for undo
    } cases[] = {
        {"owned by another user", [&](const QString& folder, const QString&) {
             own(QFileInfo(folder).absolutePath() + "/..");
             return true;
         }, "Vexmoor is not safe to use: owned by another user"},
        {"writable by the group", [&](const QString& folder, const QString&) {
             return ::chmod(QFile::encodeName(folder).constData(), 0770) == 0;
         }, "Vexmoor/Cindral/last-run is not safe to use: writable by other users"},
        {"a symbolic link", [&](const QString& folder, const QString& elsewhere) {
             return QDir(folder).removeRecursively() && link(elsewhere, folder);
         }, "Vexmoor/Cindral/last-run is not safe to use: a symbolic link"},
        {"its kept folder a symbolic link", [&](const QString& folder, const QString& elsewhere) {
             return QDir(folder + "/run-1/kept").removeRecursively() &&
                    link(elsewhere, folder + "/run-1/kept");
         }, "run-1/kept is not safe to use: a symbolic link"},
        {"a discarded folder a symbolic link", [&](const QString& folder, const QString& elsewhere) {
             return QDir(folder + "/run-1").removeRecursively() &&
                    link(elsewhere, folder + "/discarded-1");
         }, ""},
    };
    for (size_t row = 0; row < std::size(cases); ++row) {
        SCOPED_TRACE(cases[row].name);
        const QString home = path(QStringLiteral("home%1").arg(row));
        const QString folder = home + "/Vexmoor/Cindral/last-run";
        const QString elsewhere = path(QStringLiteral("elsewhere%1").arg(row));
        const QString victim = path(QStringLiteral("victim%1.csv").arg(row));
        ASSERT_TRUE(QDir().mkpath(folder + "/run-1/kept"));
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        ASSERT_TRUE(writeFile(victim, "root's own"));
        ASSERT_TRUE(writeFile(elsewhere + "/0", "planted"));
        ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), 0755), 0);
        // A record that, trusted, would delete the victim or put the planted file over it.
        const QByteArray victimPath = QFile::encodeName(QFileInfo(victim).canonicalFilePath());
        const QByteArray lines = "C\t" + victimPath + '\t' + recordIdentity(m_dir.path()) + '\t' +
                                 recordIdentity(victim) + "\nK\t0\t" + victimPath + '\t' +
                                 recordIdentity(m_dir.path()) + '\t' +
                                 recordIdentity(elsewhere + "/0") + '\t' + recordIdentity(victim) +
                                 '\n';
        for (const QString& record : {folder + "/run-1/record", elsewhere + "/run-1/record"}) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(record).absolutePath()));
            ASSERT_TRUE(writeFile(record, lines));
        }
        ASSERT_TRUE(cases[row].plant(folder, elsewhere));
        const QMap<QString, QByteArray> outside = tree(elsewhere);
        const QByteArray refusal = cases[row].refusal.isEmpty()
                                       ? QByteArray()
                                       : QFile::encodeName(cases[row].refusal.startsWith("run-")
                                                               ? folder + '/'
                                                               : home + '/') +
                                             cases[row].refusal;

        const QList<QByteArray> env{stateSetting(home)};
        const CliRun undone = runCli({"--undo-last-run"}, env);
        if (!refusal.isEmpty()) {
            EXPECT_EQ(undone.status, 1);
            EXPECT_EQ(undone.err, "cindral-cli: " + refusal + '\n');
        }
        EXPECT_EQ(readAll(victim), "root's own");

        ASSERT_TRUE(writeFile(path("d.csv"), "1,2"));
        const CliRun run = runCli({"--remove", "commas", "--output-folder", local("."), local("d.csv")}, env);
        EXPECT_EQ(run.status, 0);
        if (refusal.isEmpty() || cases[row].refusal.startsWith("run-"))
            EXPECT_EQ(run.err, "");
        else
            EXPECT_EQ(run.err, "cindral-cli: the old files are not kept for undo: " + refusal + '\n');
        EXPECT_EQ(readAll(path("d.csv")), "12");
        EXPECT_EQ(readAll(victim), "root's own");
        EXPECT_EQ(tree(elsewhere), outside);
    }
}

// Put back as a copy (the state folder on another file system), a file gets its owner, its mode
// with the set-id bits, its ACL and its extended attributes back, as root may give them.
TEST_F(CliUndoTest, ACopyPutBackHasItsOwnerModeAclAndAttributes)
{
    struct stat shm, tmp;
    if (::geteuid() != 0 || ::access("/usr/bin/setfacl", X_OK) != 0)
        GTEST_SKIP() << "needs root, to give the file to another user, and setfacl";
    if (::stat("/dev/shm", &shm) != 0 || ::stat(local(".").constData(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev)
        GTEST_SKIP() << "needs /dev/shm on a file system other than the temporary folder's";
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user nobody";
    QTemporaryDir state(QStringLiteral("/dev/shm/cindral-state-XXXXXX"));
    ASSERT_TRUE(state.isValid());
    const QByteArray file = local("a.csv");
    ASSERT_TRUE(writeFile(path("a.csv"), "1,2,3"));
    ASSERT_EQ(::chown(file.constData(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chmod(file.constData(), 06750), 0);
    ASSERT_EQ(std::system(("/usr/bin/setfacl -m u:daemon:rw " + file).constData()), 0);
    // Where the state folder's file system keeps user attributes, the kept copy has them too.
    const QByteArray probe = QFile::encodeName(state.filePath("probe"));
    ASSERT_TRUE(writeFile(state.filePath("probe"), ""));
    const bool userAttributes = ::setxattr(probe.constData(), "user.tag", "blue", 4, 0) == 0;
    if (userAttributes) {
        ASSERT_EQ(::setxattr(file.constData(), "user.tag", "blue", 4, 0), 0);
    }
    const auto attributes = [&] {
        QByteArray text;
        char names[4096];
        const ssize_t n = ::listxattr(file.constData(), names, sizeof names);
        for (ssize_t i = 0; i < n; i += ssize_t(std::strlen(names + i)) + 1) {
            char value[4096];
            const ssize_t size = ::getxattr(file.constData(), names + i, value, sizeof value);
            text += QByteArray(names + i) + '=' + QByteArray(value, std::max<ssize_t>(size, 0)).toHex() + ';';
        }
        struct stat st;
        ::stat(file.constData(), &st);
        return text + " owner " + QByteArray::number(st.st_uid) + ':' + QByteArray::number(st.st_gid);
    };
    const QByteArray before = attributes();
    ASSERT_TRUE(before.contains("system.posix_acl_access")) << before.toStdString();
    const QMap<QString, QByteArray> contents = files(m_dir.path());

    const QList<QByteArray> env{stateSetting(state.path())};
    const CliRun run = runCli({"--remove", "commas", "--output-folder", local("."), file}, env);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    ASSERT_EQ(readAll(path("a.csv")), "123");
    const CliRun undone = runCli({"--undo-last-run"}, env);
    EXPECT_EQ(undone.status, 0) << undone.err.toStdString();
    EXPECT_EQ(undone.out, "put back 1 file, deleted 0, left 0 alone\n");
    EXPECT_EQ(attributes(), before);
    EXPECT_EQ(files(m_dir.path()), contents);
}

} // namespace
