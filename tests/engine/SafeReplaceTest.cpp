// What a replaced file keeps besides its content, runs of the program on the same file at once,
// and the temporary files a killed run leaves: in the engine and through cindral-cli.
#include "FileJob.h"
#include "cli_run.h"
#include "PlatformFile.h"
#include "TestAttributes.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace cindral;
using namespace cindral::test;

namespace {

const RemoveChoice removeCommas{RemoveOption::Option1, ReplaceNothing, {}};

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

QStringList temporaries(const QString& dir)
{
    return entries(dir).filter(QRegularExpression("^\\.cindral-"));
}

struct Stat
{
    unsigned mode = 0, owner = 0, group = 0;
    bool operator==(const Stat&) const = default;
};
Stat statOf(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {~0u, ~0u, ~0u};
    return {unsigned(st.st_mode & 07777), unsigned(st.st_uid), unsigned(st.st_gid)};
}
void PrintTo(const Stat& s, std::ostream* os)
{
    *os << "mode 0" << std::oct << s.mode << std::dec << " owner " << s.owner << ":" << s.group;
}

// A tmpfs of its own at `path`, for a file system other than the test folder's.
class Tmpfs
{
public:
    explicit Tmpfs(const QString& path) : m_path(QFile::encodeName(path))
    {
        QDir().mkpath(path);
        if (::mount("tmpfs", m_path.constData(), "tmpfs", 0, "size=16m") != 0)
            m_error = std::strerror(errno);
    }
    ~Tmpfs()
    {
        if (m_error.empty())
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    const std::string& error() const { return m_error; }

private:
    QByteArray m_path;
    std::string m_error;
};

} // namespace

// In place, over an existing file in another folder and as a new file there, on the test
// folder's file system and on a tmpfs: the result has the ACL and attributes of the file it
// replaces, or of the input where it replaces none.
TEST(SafeReplace, ReplacedFileKeepsItsAclAndAttributes)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const Attributes inputs{{AccessAclName, daemonMayWrite()}, {"user.tag", "blue"},
                            {"user.note", std::string(3000, 'n')}};
    const Attributes existing{{AccessAclName, othersMayRead()}, {"user.other", "1"}};
    for (const bool onTmpfs : {false, true}) {
        SCOPED_TRACE(onTmpfs ? "tmpfs" : "test folder");
        const QString base = tmp.filePath(onTmpfs ? "tmpfs" : "plain");
        std::unique_ptr<Tmpfs> mount;
        if (onTmpfs) {
            mount = std::make_unique<Tmpfs>(base);
            if (!mount->error().empty()) {
                std::cout << "[  SKIPPED ] no tmpfs to mount (root only): " << mount->error() << "\n";
                continue;
            }
        }
        ASSERT_TRUE(QDir().mkpath(base + "/in") && QDir().mkpath(base + "/out"));
        if (const std::string why = attributesRefused(base); !why.empty())
            GTEST_SKIP() << why;
        const struct
        {
            const char* name;
            QString output;
            const Attributes* before; // the target's, none for a new file
        } cases[] = {
            {"in place", base + "/in/data.csv", &inputs},
            {"over a file in another folder", base + "/out/old.csv", &existing},
            {"new in another folder", base + "/out/new.csv", nullptr},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const QString input = base + "/in/data.csv";
            ASSERT_TRUE(writeFile(input, "a,b\n"));
            ASSERT_TRUE(setAttributes(input, inputs));
            QFile::remove(base + "/out/new.csv");
            if (c.before == &existing) {
                QFile::remove(c.output);
                ASSERT_TRUE(writeFile(c.output, "old"));
                ASSERT_TRUE(setAttributes(c.output, existing));
            }
            const Attributes expected = c.before ? *c.before : inputs;
            const Stat modeBefore = statOf(c.before ? c.output : input);

            const FileResult r = ProcessFile(input, c.output, removeCommas);
            ASSERT_TRUE(r.ok()) << r.description.toStdString();
            EXPECT_EQ(readAll(c.output), "ab\n");
            EXPECT_EQ(attributesOf(c.output), expected);
            EXPECT_EQ(statOf(c.output), modeBefore);
            EXPECT_EQ(temporaries(base + "/in") + temporaries(base + "/out"), QStringList());
        }
    }
}

// Set-id bits never reach new content; owner and group are kept where the process may set
// them (root may).
TEST(SafeReplace, OwnerKeptAndSetIdBitsDropped)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another owner takes root";
    QTemporaryDir tmp;
    const QString input = tmp.filePath("in.csv");
    ASSERT_TRUE(writeFile(input, "a,b"));
    const QString target = tmp.filePath("target.csv");
    const unsigned nobody = 65534;
    const struct
    {
        const char* name;
        Stat before;
        Stat after;
    } cases[] = {
        {"another owner, set-user-id and set-group-id", {06755, nobody, nobody}, {0755, nobody, nobody}},
        {"another group, set-group-id", {02770, 0, nobody}, {0770, 0, nobody}},
        {"root's, set-user-id and sticky", {05640, 0, 0}, {0640, 0, 0}},
        {"another owner, plain", {0604, nobody, 0}, {0604, nobody, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(target);
        ASSERT_TRUE(writeFile(target, "old"));
        const QByteArray path = QFile::encodeName(target);
        ASSERT_EQ(::chown(path.constData(), c.before.owner, c.before.group), 0);
        ASSERT_EQ(::chmod(path.constData(), c.before.mode), 0);
        ASSERT_EQ(statOf(target), c.before);
        for (const bool inPlace : {false, true}) {
            const FileResult r = ProcessFile(inPlace ? target : input, target, removeCommas);
            ASSERT_TRUE(r.ok()) << r.description.toStdString();
            EXPECT_EQ(statOf(target), c.after) << (inPlace ? "in place" : "from another file");
        }
        EXPECT_EQ(readAll(target), "ab");
    }
}

// Another run holds the file: this one waits, says so, and then cleans what the file holds by
// then, the other run's result too; or is cancelled while it waits.
TEST(SafeReplace, SecondRunOnAFileWaitsItsTurn)
{
    enum class Other { LeavesItAsItWas, ReplacesIt, OutlastsTheCancel };
    const struct
    {
        const char* name;
        Other other;
        QByteArray expected;
    } cases[] = {
        {"the other run changes nothing", Other::LeavesItAsItWas, "ab\"c\"\n"},
        {"the other run replaces the file", Other::ReplacesIt, "abc\n"},
        {"cancelled while waiting", Other::OutlastsTheCancel, "a,b\"c\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        const QString file = tmp.filePath("data.csv");
        ASSERT_TRUE(writeFile(file, "a,b\"c\"\n"));
        // The other run's lock: a descriptor of its own, as another process has.
        const int other = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(other, LOCK_EX), 0);

        std::atomic<bool> waiting{false};
        std::atomic<bool> cancel{false};
        FileResult result;
        std::thread run([&] {
            result = ProcessFile(file, file, removeCommas, [&](const FileProgress& p) {
                if (p.waiting)
                    waiting = true;
            }, &cancel);
        });
        for (int i = 0; i < 500 && !waiting; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(waiting);
        EXPECT_EQ(readAll(file), "a,b\"c\"\n");
        if (c.other == Other::ReplacesIt) {
            ASSERT_TRUE(writeFile(tmp.filePath("other.tmp"), "a,bc\n"));
            ASSERT_TRUE(QFile::rename(tmp.filePath("other.tmp"), file) || (QFile::remove(file) &&
                        QFile::rename(tmp.filePath("other.tmp"), file)));
        }
        if (c.other == Other::OutlastsTheCancel)
            cancel = true;
        else
            ::close(other);
        run.join();
        if (c.other == Other::OutlastsTheCancel) {
            ::close(other);
            EXPECT_TRUE(result.cancelled);
        } else {
            EXPECT_TRUE(result.ok()) << result.description.toStdString();
        }
        EXPECT_EQ(readAll(file), c.expected);
        EXPECT_EQ(entries(tmp.path()), QStringList{"data.csv"});
    }
}

// A file started ahead of its turn waits at its gate without the lock, so that two windows can't
// each wait for the other; it takes the lock back to be replaced, or fails when another run has
// the file by then. Either way the lock is let go in the end.
TEST(SafeReplace, AFileWaitingAtItsGateHoldsNoLock)
{
    enum class Gate { None, OtherRunKeepsAway, OtherRunTakesTheFile };
    const struct
    {
        const char* name;
        Gate gate;
    } cases[] = {
        {"no gate", Gate::None},
        {"the other run keeps away", Gate::OtherRunKeepsAway},
        {"the other run takes the file meanwhile", Gate::OtherRunTakesTheFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        const QString file = tmp.filePath("data.csv");
        ASSERT_TRUE(writeFile(file, "a,b\n"));
        const int other = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        bool freeAtTheGate = false;
        ReplaceGate gate;
        if (c.gate != Gate::None) {
            gate = [&](const std::function<FileResult()>& replace) {
                freeAtTheGate = ::flock(other, LOCK_EX | LOCK_NB) == 0;
                if (c.gate == Gate::OtherRunKeepsAway)
                    ::flock(other, LOCK_UN);
                replace();
                return true;
            };
        }
        const FileResult r = ProcessFile(file, file, removeCommas, {}, nullptr, gate);
        if (c.gate != Gate::None) {
            EXPECT_TRUE(freeAtTheGate);
        }
        if (c.gate == Gate::OtherRunTakesTheFile) {
            EXPECT_EQ(r.failed, FailedStep::Read);
            EXPECT_EQ(r.description, "File changed while being read");
            EXPECT_EQ(readAll(file), "a,b\n");
            ::flock(other, LOCK_UN);
        } else {
            EXPECT_TRUE(r.ok()) << r.description.toStdString();
            EXPECT_EQ(readAll(file), "ab\n");
        }
        EXPECT_EQ(entries(tmp.path()), QStringList{"data.csv"});
        // Let go: the replaced file and the one read alike.
        const int after = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(::flock(after, LOCK_EX | LOCK_NB), 0);
        ::close(after);
        EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
        ::close(other);
    }
}

// Only the program's own temporary files that no live run holds are removed.
TEST(SafeReplace, StaleTemporaryFilesOfItsOwnAreRemoved)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    const QStringList stale{".cindral-abcDEF12", ".cindral-00000000"};
    const QStringList others{".cindral-abc", ".cindral-abcdefg!", ".cindral-abcdefghi", "cindral-abcdefgh",
                             ".Cindral-abcdefgh", ".cindral-written1"};
    for (const QString& name : stale + others)
        ASSERT_TRUE(writeFile(dir + "/" + name, "x"));
    ASSERT_TRUE(QFile::link("data.csv", dir + "/.cindral-linkLink"));
    ASSERT_TRUE(QDir(dir).mkdir(".cindral-folder12"));
    // A run still writing: its file is locked.
    const int live = ::open(QFile::encodeName(dir + "/.cindral-written1").constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);

    EXPECT_EQ(platform::removeStaleTemporaries(dir), int(stale.size()));
    QStringList kept = others + QStringList{".cindral-linkLink", ".cindral-folder12"};
    kept.sort();
    EXPECT_EQ(entries(dir), kept);
    ::close(live);

    // A run that writes into the folder does the same.
    ASSERT_TRUE(writeFile(dir + "/" + stale[0], "x"));
    ASSERT_TRUE(writeFile(dir + "/in.csv", "a,b"));
    ASSERT_TRUE(ProcessFile(dir + "/in.csv", dir + "/in.csv", removeCommas).ok());
    EXPECT_FALSE(QFile::exists(dir + "/" + stale[0]));
    EXPECT_FALSE(QFile::exists(dir + "/.cindral-written1")) << "its writer is gone";
    EXPECT_TRUE(QFile::exists(dir + "/.cindral-abc"));
}

namespace {

struct CliRun
{
    int status = -1;
    bool killed = false;
    QByteArray err;
};

// cindral-cli with `faults` from the preloaded library, its undo record in `state`.
CliRun runCli(const QStringList& args, const QString& state, const QByteArray& faults = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_STATE_HOME", state);
    if (!faults.isEmpty()) {
        env.insert("LD_PRELOAD", CINDRAL_WRITE_FAULTS);
        env.insert("CINDRAL_WRITE_FAULTS", faults);
    }
    p.setProcessEnvironment(env);
    p.start(CINDRAL_CLI, args);
    p.waitForFinished(60000);
    CliRun r;
    r.killed = p.exitStatus() == QProcess::CrashExit;
    r.status = p.exitCode();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace

// cindral-cli's progress line says which file waits for another run.
TEST(SafeReplaceCli, TheProgressLineShowsAWait)
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath("data.csv");
    ASSERT_TRUE(writeFile(file, "a,b\n"));
    const int other = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    const QByteArray oldState = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(tmp.filePath("state")));
    std::FILE* err = std::tmpfile();
    const auto errText = [err] {
        std::fflush(err);
        std::rewind(err);
        QByteArray text(4096, '\0');
        text.truncate(qsizetype(std::fread(text.data(), 1, size_t(text.size()), err)));
        std::fseek(err, 0, SEEK_END);
        return text;
    };
    cli::Options options;
    options.choice = removeCommas;
    options.outputFolder = QFile::encodeName(tmp.path());
    options.files = {QFile::encodeName(file)};
    std::atomic<int> status{-1};
    std::thread run([&] { status = cli::run(options, err, cli::Progress::Plain); });
    bool shown = false;
    for (int i = 0; i < 500 && !shown; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        shown = errText().contains("file 1 of 1: Waiting for another run on data.csv");
    }
    EXPECT_TRUE(shown) << errText().toStdString();
    EXPECT_EQ(status, -1);
    ::close(other);
    run.join();
    std::fclose(err);
    if (oldState.isNull())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", oldState);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readAll(file), "ab\n");
}

// A run killed as it renames leaves its temporary file; the next run in that folder removes it.
TEST(SafeReplaceCli, TemporaryFileOfAKilledRunGoesWithTheNextRun)
{
    for (const QByteArray faults : {"kill", "kill,named"}) {
        SCOPED_TRACE(faults.constData());
        QTemporaryDir tmp;
        const QString dir = tmp.filePath("data");
        ASSERT_TRUE(QDir().mkpath(dir));
        ASSERT_TRUE(writeFile(dir + "/a.csv", "1,2\n"));
        ASSERT_TRUE(writeFile(dir + "/b.csv", "3,4\n"));
        const QStringList args{"--remove", "commas", "--output-folder", dir, dir};
        const CliRun killed = runCli(args, tmp.filePath("state"), faults);
        EXPECT_TRUE(killed.killed);
        EXPECT_GE(temporaries(dir).size(), 1) << entries(dir).join(" ").toStdString();
        EXPECT_EQ(readAll(dir + "/a.csv"), "1,2\n");

        const CliRun next = runCli(args, tmp.filePath("state"));
        EXPECT_EQ(next.status, 0) << next.err.toStdString();
        EXPECT_EQ(entries(dir), QStringList({"a.csv", "b.csv"}));
        EXPECT_EQ(readAll(dir + "/a.csv"), "12\n");
    }
}

// An ACL that can't be carried fails its file, whose target keeps its content and ACL; the
// other files of the run are cleaned.
TEST(SafeReplaceCli, AnAclThatCantBeKeptFailsTheFile)
{
    QTemporaryDir tmp;
    const QString dir = tmp.filePath("data");
    ASSERT_TRUE(QDir().mkpath(dir));
    if (const std::string why = attributesRefused(dir); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(writeFile(dir + "/guarded.csv", "1,2\n"));
    ASSERT_TRUE(setAttributes(dir + "/guarded.csv", {{AccessAclName, daemonMayWrite()}}));
    ASSERT_TRUE(writeFile(dir + "/plain.csv", "3,4\n"));
    const CliRun r = runCli({"--remove", "commas", "--output-folder", dir, dir}, tmp.filePath("state"), "acl");
    EXPECT_EQ(r.status, 1);
    const QByteArray path = QFile::encodeName(dir + "/guarded.csv");
    EXPECT_EQ(r.err.toStdString(), ("cindral-cli: " + path + ": cannot write " + path +
                                    ": Cannot keep the file's access rules: Input/output error\n").toStdString());
    EXPECT_EQ(readAll(dir + "/guarded.csv"), "1,2\n");
    EXPECT_EQ(attributesOf(dir + "/guarded.csv"), (Attributes{{AccessAclName, daemonMayWrite()}}));
    EXPECT_EQ(readAll(dir + "/plain.csv"), "34\n");
    EXPECT_EQ(entries(dir), QStringList({"guarded.csv", "plain.csv"}));
}

// Two runs at once on the same files, one removing quotation marks and one commas: each file
// ends with both changes.
TEST(SafeReplaceCli, TwoRunsAtOnceLoseNoChange)
{
    QTemporaryDir tmp;
    const QString dir = tmp.filePath("data");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QByteArray text = QByteArray("\"a\",\"b\",\"c\"\n").repeated(2000);
    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE(trial);
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(writeFile(dir + QStringLiteral("/f%1.csv").arg(i), text));
        CliRun quotes, commas;
        std::thread a([&] { quotes = runCli({"--remove", "quotes", "--output-folder", dir, dir}, tmp.filePath("s1")); });
        std::thread b([&] { commas = runCli({"--remove", "commas", "--output-folder", dir, dir}, tmp.filePath("s2")); });
        a.join();
        b.join();
        // The second run on a file waits for the first and cleans its result.
        EXPECT_EQ(quotes.status, 0) << quotes.err.toStdString();
        EXPECT_EQ(commas.status, 0) << commas.err.toStdString();
        for (int i = 0; i < 20; ++i) {
            const QString name = QStringLiteral("f%1.csv").arg(i);
            const QByteArray content = readAll(dir + "/" + name);
            EXPECT_FALSE(content.contains('"') || content.contains(',')) << name.toStdString() << " lacks a change";
        }
        EXPECT_EQ(temporaries(dir), QStringList());
    }
}
