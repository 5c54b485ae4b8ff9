#include "FileJob.h"
#include "StreamTransformer.h"
#include "TestChoices.h"
#include "TestEncodings.h"
#include "TestFiles.h"
#include "TextEncoding.h"
#include "TransformBlock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace cindral;
using namespace cindral::test;

namespace {

// Every entry of a folder, hidden ones too: a leftover temporary file shows here.
QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

} // namespace

QT_BEGIN_NAMESPACE
// Lists print as their names in test failures.
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << "{" << list.join(", ").toStdString() << "}";
}
QT_END_NAMESPACE

namespace {

// Open descriptors of this process. An unnamed temporary file (O_TMPFILE) shows in no folder
// listing; a job that keeps it, or any other file, open shows here.
int openDescriptors()
{
    return int(QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

const RemoveChoice removeCommas{RemoveOption::Option1, ReplaceNothing, {}};

// Random text that stays a text file: a NUL byte in its first 64 KiB would make it binary.
QByteArray randomFileText(std::mt19937& rng, qsizetype size)
{
    QByteArray text = randomText(rng, size);
    for (qsizetype i = 0; i < std::min(size, BinarySniffSize); ++i) {
        if (text[i] == '\0')
            text[i] = '\x01';
    }
    return text;
}

// A small file system of its own, to be filled up: a tmpfs, which only root may mount.
class SmallDisk
{
public:
    explicit SmallDisk(const QString& path, const char* size = "size=4m") : m_path(QFile::encodeName(path))
    {
        QDir().mkpath(path);
        const QByteArray options = size;
        if (::mount("tmpfs", m_path.constData(), "tmpfs", 0, options.constData()) != 0)
            m_error = std::strerror(errno);
    }
    ~SmallDisk()
    {
        if (m_error.empty())
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    // Why the disk could not be had; empty when it is mounted.
    const std::string& error() const { return m_error; }

    qint64 room() const
    {
        struct statvfs fs;
        return ::statvfs(m_path.constData(), &fs) == 0 ? qint64(fs.f_bavail) * qint64(fs.f_frsize) : -1;
    }

    // Fills the disk with a file of its own but for `room` bytes (whole pages).
    bool fillLeaving(qint64 room)
    {
        const QByteArray filler = m_path + "/filler";
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        static const QByteArray chunk(65536, 'f');
        qint64 size = 0;
        for (ssize_t n; (n = ::write(fd, chunk.constData(), size_t(chunk.size()))) > 0;)
            size += n;
        const bool full = errno == ENOSPC && size >= room && ::ftruncate(fd, off_t(size - room)) == 0;
        ::close(fd);
        return full && this->room() == room;
    }
    void empty() { ::unlink((m_path + "/filler").constData()); }

private:
    QByteArray m_path;
    std::string m_error;
};

// Runs `job` in a child process under a file-size limit of `limit` bytes, with SIGXFSZ ignored
// as the programs do; returns what the child wrote to the pipe it is given.
template <typename Job> std::string underFileSizeLimit(qint64 limit, Job job)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit rl{rlim_t(limit), rlim_t(limit)};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        const QByteArray report = job();
        (void)!::write(pipeFds[1], report.constData(), size_t(report.size()));
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string report;
    char buf[256];
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
        report.append(buf, size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status))
        return "child died of signal " + std::to_string(WTERMSIG(status));
    return report;
}

} // namespace

TEST(FileJob, OutputEqualsWholeTextTransformationAtEverySize)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    std::mt19937 rng(5);
    const QString in = tmp.filePath("in.csv");
    const QString out = tmp.filePath("out.csv");
    for (const qsizetype size : {qsizetype(0), qsizetype(1), ReadBlockSize - 1, ReadBlockSize,
                                 ReadBlockSize + 1, JobReadSize - 1, JobReadSize, JobReadSize + 1,
                                 3 * JobReadSize + 7, (qsizetype(9) << 20) + 5}) {
        QByteArray text = randomFileText(rng, size);
        // Pairs straddling the read boundaries, where a streamed job could go wrong. The
        // largest file starts its writeback while it is being written.
        for (const qsizetype at : {ReadBlockSize, JobReadSize, 2 * JobReadSize}) {
            if (at < size)
                text[at - 1] = ',';
            if (at < size)
                text[at] = (at == JobReadSize) ? '\n' : ' ';
        }
        ASSERT_TRUE(writeFile(in, text));
        for (const RemoveChoice& choice : allChoices()) {
            const FileResult r = ProcessFile(in, out, choice);
            ASSERT_TRUE(r.ok()) << r.description.toStdString();
            ASSERT_EQ(readAll(out), TransformBlock(text, choice))
                << "size " << size << " " << describe(choice);
        }
    }
    EXPECT_EQ(entries(tmp.path()), QStringList({"in.csv", "out.csv"}));
}

// A job builds the output over the text it read where the output can't grow. Dense inputs, whose
// output outgrows the room in front of a read many times over where it can, for every option
// and replacement (those of one and two bytes, at the edge of that rule, among them).
TEST(FileJob, DenseInputsOutgrowingTheRoomInFront)
{
    QTemporaryDir tmp;
    const QString in = tmp.filePath("in.csv");
    const QString out = tmp.filePath("out.csv");
    const QByteArray text = QByteArray(", ").repeated(JobReadSize / 2) + QByteArray(JobReadSize / 2, ',') +
                            QByteArray("a,,\n\"\"\r\n").repeated(JobReadSize / 16);
    ASSERT_GT(text.size(), JobReadSize + 8 * StreamTransformer::InPlaceRoom);
    ASSERT_TRUE(writeFile(in, text));
    for (const RemoveChoice& choice : allChoices()) {
        const FileResult r = ProcessFile(in, out, choice);
        ASSERT_TRUE(r.ok()) << r.description.toStdString();
        ASSERT_TRUE(readAll(out) == TransformBlock(text, choice)) << describe(choice);
    }
}

// A NUL byte in the first 64 KiB and no byte-order mark: the file is not text. It is skipped
// without a failure, and neither an existing target nor the output folder is touched.
TEST(FileJob, BinaryFilesAreSkipped)
{
    QTemporaryDir tmp;
    const QString in = tmp.filePath("in.bin");
    const QString old = tmp.filePath("old.csv");
    const QString absent = tmp.filePath("absent.csv");
    const QByteArray text = QByteArray("a,b\r\n").repeated(3 * BinarySniffSize / 5);
    const auto withNulAt = [&](qsizetype at) {
        QByteArray t = text;
        t[at] = '\0';
        return t;
    };
    const struct
    {
        const char* name;
        QByteArray text;
        bool binary;
    } cases[] = {
        {"NUL alone", QByteArray(1, '\0'), true},
        {"NUL first", withNulAt(0), true},
        {"NUL last of the first 64 KiB", withNulAt(BinarySniffSize - 1), true},
        {"NUL just after the first 64 KiB", withNulAt(BinarySniffSize), false},
        {"no NUL", text, false},
        {"UTF-8 mark and NUL", "\xef\xbb\xbf" + withNulAt(9), true},
        {"UTF-16 LE", QByteArray("\xff\xfe" "a\0,\0b\0\r\0\n\0", 12), false},
        {"UTF-16 BE", QByteArray("\xfe\xff" "\0a\0,\0b", 8), false},
        {"UTF-32 LE", QByteArray("\xff\xfe\0\0" "a\0\0\0,\0\0\0", 12), false},
        {"UTF-32 BE", QByteArray("\0\0\xfe\xff" "\0\0\0a\0\0\0,", 12), false},
        {"a mark after the start", "x" + QByteArray("\xff\xfe" "a\0,\0", 6), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(in, c.text));
        for (const bool withLines : {true, false}) {
            for (const QString& out : {old, absent}) {
                ASSERT_TRUE(writeFile(old, "old"));
                QFile::remove(absent);
                // Counting lines before the transformation reads the file a second time.
                const RemoveChoice choice =
                    withLines ? RemoveChoice{RemoveOption::Option3, -1, {}} : removeCommas;
                const FileResult r =
                    withLines ? ProcessFile(in, out, choice, [](const FileProgress&) {})
                              : ProcessFileWithoutLines(in, out, choice, {});
                EXPECT_EQ(r.skipped, c.binary);
                EXPECT_EQ(r.failed, FailedStep::None);
                EXPECT_TRUE(r.ok());
                if (c.binary) {
                    EXPECT_EQ(r.description, "Not a text file");
                    EXPECT_EQ(readAll(old), "old");
                    EXPECT_FALSE(QFile::exists(absent));
                } else {
                    EXPECT_TRUE(r.description.isEmpty());
                    EXPECT_EQ(readAll(out), TransformText(c.text, choice));
                }
            }
        }
        EXPECT_EQ(readAll(in), c.text);
        QFile::remove(absent);
        EXPECT_EQ(entries(tmp.path()), QStringList({"in.bin", "old.csv"}));
    }
}

// UTF-16 and UTF-32 files are transformed in their code units over several reads, and "line k
// of n" counts their lines, before the transformation or beside it. A size that is not a whole
// number of code units fails before anything is written.
TEST(FileJob, Utf16AndUtf32Files)
{
    QTemporaryDir tmp;
    const QString in = tmp.filePath("in.csv");
    const QString old = tmp.filePath("old.csv");
    const QString absent = tmp.filePath("absent.csv");
    std::mt19937 rng(31);
    QString text = randomUnicodeText(rng, 100000);
    text[0] = QLatin1Char('a'); // U+0000 after a UTF-16 LE mark would read as a UTF-32 LE mark
    text.prepend(QChar(0xfeff));
    const RemoveChoice choices[] = {removeCommas, {RemoveOption::Option3, -1, {}},
                                    {RemoveOption::Option2, ReplaceCustom, "\xc3\xa9"}};
    for (const TextEncoding encoding : unitEncodings) {
        SCOPED_TRACE(nameOf(encoding));
        for (const int repeats : {1, 30}) {
            const QByteArray bytes = encoded(text.repeated(repeats), encoding);
            ASSERT_TRUE(writeFile(in, bytes));
            for (const RemoveChoice& choice : choices) {
                qint64 lines = 0;
                const QByteArray expected =
                    TransformText(bytes, choice, [&](qint64, qint64 n) { lines = n; });
                QList<FileProgress> seen;
                const FileResult r = ProcessFile(in, absent, choice,
                                                 [&](const FileProgress& p) { seen.append(p); });
                ASSERT_TRUE(r.ok() && !r.skipped) << r.description.toStdString();
                EXPECT_EQ(readAll(absent), expected) << describe(choice);
                ASSERT_FALSE(seen.isEmpty());
                EXPECT_EQ(seen.front().lineCount, lines);
                EXPECT_EQ(seen.back().lineCount, lines);
                ASSERT_TRUE(QFile::remove(absent));
            }
        }

        const QString why = CodeUnitSize(encoding) == 2 ? "Not valid UTF-16 text"
                                                         : "Not valid UTF-32 text";
        for (int extra = 1; extra < CodeUnitSize(encoding); ++extra) {
            const QByteArray bytes = encoded(text, encoding) + QByteArray(extra, ',');
            ASSERT_TRUE(writeFile(in, bytes));
            ASSERT_TRUE(writeFile(old, "old"));
            for (const QString& out : {old, absent, in}) {
                const FileResult r = ProcessFile(in, out, removeCommas);
                EXPECT_EQ(r.failed, FailedStep::Read);
                EXPECT_EQ(r.description, why);
            }
            EXPECT_EQ(readAll(old), "old");
            EXPECT_EQ(readAll(in), bytes);
            EXPECT_EQ(entries(tmp.path()), QStringList({"in.csv", "old.csv"}));
        }
        ASSERT_TRUE(QFile::remove(old));
    }
}

TEST(FileJob, ReplacesExistingOutputAndInputInItsOwnFolder)
{
    QTemporaryDir tmp;
    const QString in = tmp.filePath("a.csv");
    const QString out = tmp.filePath("out/a.csv");
    ASSERT_TRUE(QDir(tmp.path()).mkdir("out"));
    ASSERT_TRUE(writeFile(out, QByteArray(200000, 'o')));
    const QByteArray text = "x,y,z\r\n" + QByteArray(100000, ',') + "q";
    ASSERT_TRUE(writeFile(in, text));

    ASSERT_TRUE(ProcessFile(in, out, removeCommas).ok());
    EXPECT_EQ(readAll(out), "xyz\r\n" + QByteArray("q"));

    ASSERT_TRUE(ProcessFile(in, in, removeCommas).ok());
    EXPECT_EQ(readAll(in), "xyz\r\n" + QByteArray("q"));
    EXPECT_EQ(entries(tmp.path()), QStringList({"a.csv", "out"}));
}

TEST(FileJob, KeepsPermissionBitsAndSymbolicLinks)
{
    QTemporaryDir tmp;
    const QString in = tmp.filePath("in.csv");
    ASSERT_TRUE(writeFile(in, "a,b"));
    const QString out = tmp.filePath("t.csv");
    for (const mode_t mode : {0640, 0604, 0444, 0755}) {
        ASSERT_TRUE(writeFile(out, "old"));
        ASSERT_EQ(::chmod(QFile::encodeName(out).constData(), mode), 0);
        ASSERT_TRUE(ProcessFile(in, out, removeCommas).ok());
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(out).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(readAll(out), "ab");
    }

    ASSERT_TRUE(QDir(tmp.path()).mkdir("real"));
    const QString real = tmp.filePath("real/data.csv");
    ASSERT_TRUE(writeFile(real, "old"));
    const QString link = tmp.filePath("link.csv");
    ASSERT_TRUE(QFile::link("real/data.csv", link));
    ASSERT_TRUE(ProcessFile(in, link, removeCommas).ok());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), real);
    EXPECT_EQ(readAll(real), "ab");
    EXPECT_EQ(entries(tmp.filePath("real")), QStringList({"data.csv"}));

    // A dangling link, through a second one: the file it names is made, the links stay.
    ASSERT_TRUE(QFile::link("real/new.csv", tmp.filePath("dangling.csv")));
    ASSERT_TRUE(QFile::link("dangling.csv", tmp.filePath("to-dangling.csv")));
    ASSERT_TRUE(ProcessFile(in, tmp.filePath("to-dangling.csv"), removeCommas).ok());
    EXPECT_EQ(readAll(tmp.filePath("real/new.csv")), "ab");
    EXPECT_TRUE(QFileInfo(tmp.filePath("dangling.csv")).isSymLink());
    EXPECT_TRUE(QFileInfo(tmp.filePath("to-dangling.csv")).isSymLink());

    // A loop of links is refused like any target that can't be written; the links stay.
    ASSERT_TRUE(QFile::link("loop-b.csv", tmp.filePath("loop-a.csv")));
    ASSERT_TRUE(QFile::link("loop-a.csv", tmp.filePath("loop-b.csv")));
    const FileResult loop = ProcessFile(in, tmp.filePath("loop-a.csv"), removeCommas);
    EXPECT_EQ(loop.failed, FailedStep::Write);
    EXPECT_EQ(loop.description, "Too many levels of symbolic links");
    EXPECT_EQ(QFileInfo(tmp.filePath("loop-a.csv")).symLinkTarget(), tmp.filePath("loop-b.csv"));
    EXPECT_EQ(QFileInfo(tmp.filePath("loop-b.csv")).symLinkTarget(), tmp.filePath("loop-a.csv"));
}

// The temporary file's name must not make a legal target impossible: names of 255 bytes, and
// paths of the longest length the system takes, new, replaced and cleaned in place.
TEST(FileJob, TargetsOfTheLongestNamesAndPaths)
{
    QTemporaryDir tmp;
    const QString in = tmp.filePath("in.csv");
    ASSERT_TRUE(writeFile(in, "a,b"));
    const QString longName = QString(251, QLatin1Char('n')) + ".csv";
    // A folder whose path is `length` bytes long.
    const auto deepFolder = [&](qsizetype length) {
        QString path = tmp.filePath("deep");
        while (length - QFile::encodeName(path).size() > 201)
            path += "/" + QString(200, QLatin1Char('d'));
        path += "/" + QString(length - QFile::encodeName(path).size() - 1, QLatin1Char('e'));
        return QDir().mkpath(path) ? path : QString();
    };
    // The two deep ones are PATH_MAX - 1 bytes long, the longest path the system takes.
    const QString targets[] = {tmp.filePath(longName), deepFolder(PATH_MAX - 2 - 255) + "/" + longName,
                               deepFolder(PATH_MAX - 2 - 5) + "/a.csv"};
    for (const QString& target : targets) {
        SCOPED_TRACE(QFile::encodeName(target).size());
        const FileResult created = ProcessFile(in, target, removeCommas);
        EXPECT_TRUE(created.ok()) << created.description.toStdString();
        EXPECT_EQ(readAll(target), "ab");
        ASSERT_TRUE(writeFile(target, "old,"));
        const FileResult replaced = ProcessFile(in, target, removeCommas);
        EXPECT_TRUE(replaced.ok()) << replaced.description.toStdString();
        EXPECT_EQ(readAll(target), "ab");
        ASSERT_TRUE(writeFile(target, "x,y,z"));
        const FileResult inPlace = ProcessFile(target, target, removeCommas);
        EXPECT_TRUE(inPlace.ok()) << inPlace.description.toStdString();
        EXPECT_EQ(readAll(target), "xyz");
        const QString folder = QFileInfo(target).path();
        EXPECT_EQ(entries(folder), folder == tmp.path() ? QStringList({"deep", "in.csv", longName})
                                                       : QStringList({QFileInfo(target).fileName()}));
    }
    EXPECT_EQ(QFile::encodeName(targets[1]).size(), PATH_MAX - 1);
    EXPECT_EQ(QFile::encodeName(targets[2]).size(), PATH_MAX - 1);
}

TEST(FileJob, RefusedInputsAndOutputs)
{
    QTemporaryDir tmp;
    const QString in = tmp.filePath("in.csv");
    ASSERT_TRUE(writeFile(in, "a,b"));
    const QString fifo = tmp.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir(tmp.path()).mkdir("folder.csv"));
    const QString out = tmp.filePath("out.csv");
    ASSERT_TRUE(writeFile(out, "old"));

    const struct { const char* name; QString input; QString output; FailedStep step; const char* why; } cases[] = {
        {"missing input", tmp.filePath("missing.csv"), out, FailedStep::Read, "File not found"},
        {"missing input folder", tmp.filePath("no/x.csv"), out, FailedStep::Read, "Path not found"},
        {"input is a folder", tmp.filePath("folder.csv"), out, FailedStep::Read, "Is a folder"},
        {"input is a fifo", fifo, out, FailedStep::Read, "Is not a regular file"},
        {"input is a device", "/dev/zero", out, FailedStep::Read, "Is not a regular file"},
        {"missing output folder", in, tmp.filePath("no/out.csv"), FailedStep::Write, "Path not found"},
        {"output is a folder", in, tmp.filePath("folder.csv"), FailedStep::Write, "Is a folder"},
        {"output is a fifo", in, fifo, FailedStep::Write, "Is not a regular file"},
    };
    const int descriptors = openDescriptors();
    for (const auto& c : cases) {
        const FileResult r = ProcessFile(c.input, c.output, removeCommas);
        EXPECT_EQ(int(r.failed), int(c.step)) << c.name;
        EXPECT_EQ(r.description.toStdString(), c.why) << c.name;
    }
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_EQ(readAll(out), "old");
    EXPECT_EQ(entries(tmp.path()), QStringList({"fifo", "folder.csv", "in.csv", "out.csv"}));
}

// A file-size limit fails a write the way a full disk does, and root can't bypass it: past the
// limit at every size, in the middle of a large write and in the last, partly filled buffer.
TEST(FileJob, FileSizeLimitKeepsOldTarget)
{
    QTemporaryDir tmp;
    const QString in = tmp.filePath("in.csv");
    const QString out = tmp.filePath("out.csv");
    const RemoveChoice longer{RemoveOption::Option1, ReplaceCustom, "12345678"};
    const struct
    {
        const char* name;
        QByteArray text;
        RemoveChoice choice;
        qint64 limit;
    } cases[] = {
        {"a few bytes", "a,b", longer, 5},
        {"just over the limit", QByteArray(16384, 'x'), removeCommas, 16383},
        {"in the middle of a large write", QByteArray(3 * JobReadSize, 'x'), removeCommas, JobReadSize + 1000},
        {"in the last write", QByteArray(2 * JobReadSize + 20000, 'x') + ",", longer, 2 * JobReadSize + 8192},
        {"reserved first", QByteArray(3 << 20, 'x'), removeCommas, 2 << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(in, c.text));
        ASSERT_TRUE(writeFile(out, "old content"));
        const std::string report = underFileSizeLimit(c.limit, [&] {
            const int before = openDescriptors();
            const FileResult r = ProcessFile(in, out, c.choice);
            return QByteArray::number(int(r.failed)) + ":" + r.description.toUtf8() + ":" +
                   QByteArray::number(openDescriptors() - before);
        });
        EXPECT_EQ(report, std::to_string(int(FailedStep::Write)) + ":File too large:0");
        EXPECT_EQ(readAll(out), "old content");
        EXPECT_EQ(entries(tmp.path()), QStringList({"in.csv", "out.csv"}));
    }
}

TEST(FileJob, FullDiskKeepsOldTarget)
{
    QTemporaryDir tmp;
    const QString mountPoint = tmp.filePath("small");
    SmallDisk disk(mountPoint);
    if (!disk.error().empty())
        GTEST_SKIP() << "can't mount a small file system here (needs root): " << disk.error();

    const QString in = tmp.filePath("in.csv");
    const QString out = mountPoint + "/in.csv";
    const struct
    {
        const char* name;
        QByteArray text;
        RemoveChoice choice;
    } cases[] = {
        // Too large to reserve its blocks first on this disk.
        {"copied text larger than the disk", QByteArray(5 << 20, 'x'), removeCommas},
        // Its 1.5 MiB are reserved first; its output grows to 5 MiB.
        {"reserved, then grown past the disk", QByteArray(512 << 10, ',') + QByteArray(1 << 20, 'y'),
         {RemoveOption::Option1, ReplaceCustom, "12345678"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(in, c.text));
        ASSERT_TRUE(writeFile(out, "old content"));
        const int descriptors = openDescriptors();
        const FileResult r = ProcessFile(in, out, c.choice);
        EXPECT_EQ(int(r.failed), int(FailedStep::Write));
        EXPECT_EQ(r.description, "Disk full");
        EXPECT_EQ(readAll(out), "old content");
        EXPECT_EQ(entries(mountPoint), QStringList({"in.csv"}));
        EXPECT_EQ(openDescriptors(), descriptors);
    }
}

// Every output size on a disk that is full, or has room for all of the output but its last page,
// or for all of it: for a new target and for a file cleaned in place. The output is the input
// with its one comma made 8 bytes long, so that it goes through the output buffer and its last,
// partly filled part is written at the very end: on the nearly full disk that last write is
// the only one that fails.
TEST(FileJob, FullDiskAtEveryOutputSize)
{
    QTemporaryDir tmp;
    const QString mountPoint = tmp.filePath("small");
    SmallDisk disk(mountPoint);
    if (!disk.error().empty())
        GTEST_SKIP() << "can't mount a small file system here (needs root): " << disk.error();

    const RemoveChoice choice{RemoveOption::Option1, ReplaceCustom, "12345678"};
    constexpr qint64 Page = 4096;
    const auto pages = [](qint64 size) { return (size + Page - 1) / Page * Page; };
    struct Size
    {
        const char* name;
        qint64 output;
    };
    const Size sizes[] = {
        {"a few bytes", 9},
        {"just under the write buffer", 16383},
        {"just over the write buffer", 16385},
        {"several writes", 2 * JobReadSize + 20000},
        {"just under 1 MiB", (1 << 20) - 1},
        {"over 1 MiB, reserved first", (1 << 20) + 8},
    };
    for (const Size& size : sizes) {
        const QByteArray text = QByteArray(size.output - 8, 'x') + ",";
        const QByteArray expected = QByteArray(size.output - 8, 'x') + "12345678";
        for (const bool inPlace : {false, true}) {
            const QString in = inPlace ? mountPoint + "/data.csv" : tmp.filePath("data.csv");
            const QString out = mountPoint + (inPlace ? "/data.csv" : "/new.csv");
            const QStringList before = inPlace ? QStringList({"data.csv", "filler"}) : QStringList({"filler"});
            for (const qint64 room : {qint64(0), pages(size.output) - Page, pages(size.output)}) {
                SCOPED_TRACE(std::string(size.name) + (inPlace ? ", in place" : ", new target") +
                             ", room " + std::to_string(room));
                ASSERT_TRUE(writeFile(in, text));
                ASSERT_TRUE(disk.fillLeaving(room));
                const int descriptors = openDescriptors();
                const FileResult r = ProcessFile(in, out, choice);
                EXPECT_EQ(openDescriptors(), descriptors);
                if (room == pages(size.output)) {
                    EXPECT_TRUE(r.ok()) << r.description.toStdString();
                    EXPECT_TRUE(readAll(out) == expected);
                    EXPECT_EQ(entries(mountPoint), QStringList({inPlace ? "data.csv" : "filler", inPlace ? "filler" : "new.csv"}));
                } else {
                    EXPECT_EQ(int(r.failed), int(FailedStep::Write));
                    EXPECT_EQ(r.description, "Disk full");
                    EXPECT_TRUE(inPlace ? readAll(out) == text : !QFile::exists(out));
                    EXPECT_EQ(entries(mountPoint), before);
                }
                QFile::remove(mountPoint + "/new.csv");
                QFile::remove(mountPoint + "/data.csv");
                disk.empty();
            }
        }
    }
}

// Outputs of 1 MiB and more are reserved as large as their input; what the output does not
// fill must be given back, not left allocated past its end.
TEST(FileJob, SmallerOutputKeepsNoBlocksPastItsEnd)
{
    QTemporaryDir tmp;
    const QString in = tmp.filePath("in.csv");
    const QString out = tmp.filePath("out.csv");
    ASSERT_TRUE(writeFile(in, QByteArray("a,").repeated(2 << 20)));
    ASSERT_TRUE(ProcessFile(in, out, removeCommas).ok());
    EXPECT_EQ(readAll(out), QByteArray(2 << 20, 'a'));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(out).constData(), &st), 0);
    EXPECT_LE(qint64(st.st_blocks) * 512, (2 << 20) + 65536);
}

TEST(FileJob, CancelKeepsOldTarget)
{
    QTemporaryDir tmp;
    const QString in = tmp.filePath("in.csv");
    const QString out = tmp.filePath("out.csv");
    ASSERT_TRUE(writeFile(in, QByteArray(3 * JobReadSize, ',')));
    ASSERT_TRUE(writeFile(out, "old"));
    std::atomic<bool> cancel{false};
    int reports = 0;
    const int descriptors = openDescriptors();
    const FileResult r = ProcessFile(in, out, removeCommas, [&](const FileProgress&) {
        if (++reports == 2)
            cancel = true;
    }, &cancel);
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.description, "Cancelled");
    EXPECT_EQ(reports, 2);
    EXPECT_EQ(readAll(out), "old");
    EXPECT_EQ(entries(tmp.path()), QStringList({"in.csv", "out.csv"}));
}

// The gate may run the replacing on another thread, refuse it, or (wrongly) pass without
// running it: only the first replaces the target, and only it may count as done.
TEST(FileJob, ReplaceGateDecidesTheReplacing)
{
    enum class Gate { OtherThread, Refuses, PassesWithoutReplacing };
    for (const Gate gate : {Gate::OtherThread, Gate::Refuses, Gate::PassesWithoutReplacing}) {
        SCOPED_TRACE(int(gate));
        QTemporaryDir tmp;
        const QString in = tmp.filePath("in.csv");
        const QString out = tmp.filePath("out.csv");
        ASSERT_TRUE(writeFile(in, "a,b\n"));
        ASSERT_TRUE(writeFile(out, "old"));
        int finalReports = 0;
        std::thread::id replacedOn;
        const FileResult r = ProcessFile(
            in, out, removeCommas,
            [&](const FileProgress& p) { finalReports += p.bytesDone == p.bytesTotal; },
            nullptr, [&](const std::function<FileResult()>& replace) {
                if (gate == Gate::Refuses)
                    return false;
                if (gate == Gate::OtherThread) {
                    FileResult replaced;
                    std::thread([&] {
                        replaced = replace();
                        replacedOn = std::this_thread::get_id();
                    }).join();
                    return replaced.ok();
                }
                return true;
            });
        EXPECT_EQ(entries(tmp.path()), QStringList({"in.csv", "out.csv"}));
        if (gate == Gate::OtherThread) {
            EXPECT_TRUE(r.ok());
            EXPECT_EQ(readAll(out), "ab\n");
            EXPECT_NE(replacedOn, std::this_thread::get_id());
            EXPECT_EQ(finalReports, 2); // the last read and the end, sent by the replacing
        } else {
            EXPECT_TRUE(r.cancelled);
            EXPECT_FALSE(r.ok());
            EXPECT_EQ(readAll(out), "old");
        }
    }
}

// A file changed by another program while it is read must fail, keeping the old target (also
// when it is the file itself), rather than pass a mix of two versions off as the file. So must
// one changed after its last read, while the new content goes to the device: a user's save then
// would be lost under the cleaned old text.
TEST(FileJob, InputChangedWhileRead)
{
    QTemporaryDir tmp;
    const QString in = tmp.filePath("in.csv");
    const QString out = tmp.filePath("out.csv");
    std::mt19937 rng(11);
    // Several reads long, and below the size whose lines are counted beside the cleaning: the
    // count comes first, so that the first report comes before the cleaning reads.
    const QByteArray text = randomFileText(rng, (qsizetype(1) << 20) + 123);
    const QByteArray local = QFile::encodeName(in);
    const struct
    {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"cut to nothing", [&] { ASSERT_EQ(::truncate(local.constData(), 0), 0); }},
        {"cut within the first read", [&] { ASSERT_EQ(::truncate(local.constData(), 100000), 0); }},
        {"cut 10 bytes short", [&] { ASSERT_EQ(::truncate(local.constData(), text.size() - 10), 0); }},
        {"grown",
         [&] {
             QFile file(in);
             ASSERT_TRUE(file.open(QIODevice::Append));
             ASSERT_EQ(file.write("tail,, \"x\",\r\n"), 13);
         }},
        {"rewritten, same size",
         [&] {
             QFile file(in);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_EQ(file.write("zz"), 2);
             file.close();
             // A clock tick may be coarser than the time this took: a time of its own.
             const timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
             ASSERT_EQ(::utimes(local.constData(), times), 0);
         }},
        {"rewritten, same size, within the same second",
         [&] {
             struct stat before;
             ASSERT_EQ(::stat(local.constData(), &before), 0);
             QFile file(in);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_EQ(file.write("zz"), 2);
             file.close();
             const timespec times[2] = {before.st_atim,
                                        {before.st_mtim.tv_sec, (before.st_mtim.tv_nsec + 1) % 1000000000}};
             ASSERT_EQ(::utimensat(AT_FDCWD, local.constData(), times, 0), 0);
             struct stat after;
             ASSERT_EQ(::stat(local.constData(), &after), 0);
             ASSERT_NE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec)
                 << "this file system keeps whole seconds only";
         }},
        // As an editor saves: a new file renamed over the old one.
        {"replaced",
         [&] {
             ASSERT_TRUE(writeFile(tmp.filePath("saved"), "saved,by,another,program\n"));
             ASSERT_EQ(::rename(QFile::encodeName(tmp.filePath("saved")).constData(), local.constData()), 0);
         }},
        {"removed", [&] { ASSERT_EQ(::unlink(local.constData()), 0); }},
    };
    // The change is made at the job's first report (with reads still to come; under option 3,
    // before the cleaning reads), or at the gate before the target is replaced: points the job
    // waits for, so that it comes there however busy the machine is.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool atTheGate : {false, true}) {
            SCOPED_TRACE(atTheGate ? "after the last read" : "while read");
            for (const bool inPlace : {false, true}) {
                for (const RemoveChoice& choice : {removeCommas, RemoveChoice{RemoveOption::Option3, -1, {}}}) {
                    ASSERT_TRUE(writeFile(in, text));
                    ASSERT_TRUE(writeFile(out, "old"));
                    const QString target = inPlace ? in : out;
                    bool changed = false;
                    QByteArray changedText;
                    const auto change = [&] {
                        if (changed)
                            return;
                        changed = true;
                        c.change();
                        changedText = readAll(in);
                    };
                    const int descriptors = openDescriptors();
                    const FileResult r =
                        atTheGate ? ProcessFile(in, target, choice, [](const FileProgress&) {}, nullptr,
                                                [&](const std::function<FileResult()>& replace) {
                                                    change();
                                                    replace();
                                                    return true;
                                                })
                                  : ProcessFile(in, target, choice,
                                                [&](const FileProgress&) { change(); });
                    ASSERT_TRUE(changed);
                    EXPECT_EQ(r.failed, FailedStep::Read);
                    EXPECT_EQ(r.description, "File changed while being read");
                    EXPECT_EQ(readAll(out), "old");
                    EXPECT_TRUE(readAll(in) == changedText);
                    EXPECT_EQ(entries(tmp.path()), QFile::exists(in) ? QStringList({"in.csv", "out.csv"})
                                                                     : QStringList({"out.csv"}));
                    EXPECT_EQ(openDescriptors(), descriptors);
                }
            }
        }
    }
}

// A file that another program keeps appending to is read as it was when opened, and fails; the
// job does not chase its end. The appends are paced by the job's own reads, so the file grows
// while it is read however busy the machine is, and a job that chased the end would catch up
// and pass the longer file off as read.
TEST(FileJob, InputThatKeepsGrowingEnds)
{
    QTemporaryDir tmp;
    const QString in = tmp.filePath("in.csv");
    ASSERT_TRUE(writeFile(in, QByteArray("a,b\n").repeated(1 << 20)));
    QFile appender(in);
    ASSERT_TRUE(appender.open(QIODevice::Append));
    const QByteArray more = QByteArray("c,d\n").repeated(16384);
    constexpr qint64 MaxAppended = 256 << 20;
    qint64 appended = 0;
    const FileResult r = ProcessFile(in, in, removeCommas, [&](const FileProgress&) {
        if (appended < MaxAppended) {
            ASSERT_EQ(appender.write(more), more.size());
            ASSERT_TRUE(appender.flush());
            appended += more.size();
        }
    });
    EXPECT_EQ(r.description, "File changed while being read");
    EXPECT_GT(appended, 0);
    EXPECT_LT(appended, MaxAppended);
}

// Files of /proc say they are empty and are not: an empty output would be a success with all the
// content missing.
TEST(FileJob, InputWithMoreThanItsSizeFails)
{
    QString pseudo;
    for (const char* candidate : {"/proc/self/status", "/proc/self/maps", "/proc/cpuinfo"}) {
        struct stat st;
        QFile file(QString::fromLatin1(candidate));
        if (::stat(candidate, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 &&
            file.open(QIODevice::ReadOnly) && !file.read(1).isEmpty()) {
            pseudo = QString::fromLatin1(candidate);
            break;
        }
    }
    if (pseudo.isEmpty())
        GTEST_SKIP() << "no file here that says it is empty and has content (/proc not mounted?)";
    QTemporaryDir tmp;
    const QString out = tmp.filePath("out.csv");
    for (const RemoveChoice& choice : {removeCommas, RemoveChoice{RemoveOption::Option3, -1, {}}}) {
        ASSERT_TRUE(writeFile(out, "old"));
        const int descriptors = openDescriptors();
        const FileResult r = ProcessFile(pseudo, out, choice, [](const FileProgress&) {});
        EXPECT_EQ(r.failed, FailedStep::Read);
        EXPECT_EQ(r.description, "File changed while being read");
        EXPECT_EQ(readAll(out), "old");
        EXPECT_EQ(entries(tmp.path()), QStringList({"out.csv"}));
        EXPECT_EQ(openDescriptors(), descriptors);
    }
}

TEST(FileJob, ProgressCountsBytesAndTheLinesOfTheWholeFile)
{
    QTemporaryDir tmp;
    const QString in = tmp.filePath("in.csv");
    std::mt19937 rng(9);
    const QByteArray text = randomFileText(rng, 2 * JobReadSize + 3);
    ASSERT_TRUE(writeFile(in, text));
    qint64 lines = 0;
    TransformBlock(text, {RemoveOption::Option3, -1, {}}, [&](qint64, qint64 n) { lines = n; });
    ASSERT_GT(lines, 1000);

    QList<FileProgress> seen;
    ASSERT_TRUE(ProcessFile(in, tmp.filePath("out.csv"), {RemoveOption::Option3, -1, {}},
                            [&](const FileProgress& p) { seen.append(p); })
                    .ok());
    ASSERT_EQ(seen.size(), 5); // line 1 before any read, one per read, then the final values
    for (qsizetype i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].lineCount, lines);
        EXPECT_EQ(seen[i].bytesTotal, text.size());
        if (i > 0) {
            EXPECT_GE(seen[i].line, seen[i - 1].line);
            EXPECT_GT(seen[i].bytesDone, seen[i - 1].bytesDone - (i == seen.size() - 1));
        }
    }
    EXPECT_EQ(seen[0].line, 1);
    EXPECT_EQ(seen[0].bytesDone, 0);
    EXPECT_GT(seen[1].line, 1);
    EXPECT_EQ(seen.back().line, lines);
    EXPECT_EQ(seen.back().bytesDone, text.size());
}

// Large files count their lines on a second thread while the transformation runs; every line
// count shown must be the whole file's, and a cancel must stop both.
TEST(FileJob, LinesOfALargeFileCountedBesideTheTransformation)
{
    QTemporaryDir tmp;
    const QString in = tmp.filePath("in.csv");
    std::mt19937 rng(12);
    const QByteArray text = randomFileText(rng, (32 << 20) + 3);
    ASSERT_TRUE(writeFile(in, text));
    const RemoveChoice choice{RemoveOption::Option3, -1, {}};
    qint64 lines = 0;
    const QByteArray expected = TransformBlock(text, choice, [&](qint64, qint64 n) { lines = n; });

    QList<FileProgress> seen;
    ASSERT_TRUE(ProcessFile(in, tmp.filePath("out.csv"), choice,
                            [&](const FileProgress& p) { seen.append(p); })
                    .ok());
    EXPECT_EQ(readAll(tmp.filePath("out.csv")), expected);
    // The count takes a fraction of the transformation's time: it is known long before the end.
    EXPECT_GT(seen.size(), 8);
    for (qsizetype i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].lineCount, lines) << i;
        EXPECT_GE(seen[i].line, i > 0 ? seen[i - 1].line : 1) << i;
        EXPECT_LE(seen[i].line, lines) << i;
    }
    EXPECT_EQ(seen.back().line, lines);
    EXPECT_EQ(seen.back().bytesDone, text.size());

    // Reports wait for the count, so a cancel from one could come too late to test anything.
    std::atomic<bool> cancel{true};
    const FileResult stopped = ProcessFile(in, tmp.filePath("cancelled.csv"), choice,
                                           [](const FileProgress&) {}, &cancel);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_FALSE(QFile::exists(tmp.filePath("cancelled.csv")));
}

TEST(FileJob, ProgressWithoutLinesCountsBytesOnly)
{
    QTemporaryDir tmp;
    const QString in = tmp.filePath("in.csv");
    const QByteArray text = QByteArray("a,,\r\n").repeated(JobReadSize);
    ASSERT_TRUE(writeFile(in, text));
    QList<FileProgress> seen;
    const RemoveChoice choice{RemoveOption::Option3, -1, {}};
    ASSERT_TRUE(ProcessFileWithoutLines(in, tmp.filePath("out.csv"), choice,
                                        [&](const FileProgress& p) { seen.append(p); })
                    .ok());
    ASSERT_EQ(seen.size(), 6); // one per read, then the final values
    for (const FileProgress& p : seen)
        EXPECT_EQ(p.line + p.lineCount, 0);
    EXPECT_EQ(seen.back().bytesDone, text.size());
    EXPECT_EQ(readAll(tmp.filePath("out.csv")), TransformBlock(text, choice));
}

// A file read in one go still reports its first line before its last one; an empty file has
// no line to report.
TEST(FileJob, Option3ReportsFirstAndLastLineOfSmallFiles)
{
    const struct
    {
        const char* name;
        QByteArray text;
        QList<qint64> lines; // line of each report
        qint64 lineCount;
    } cases[] = {
        {"two lines", "a,\nb,,", {1, 2, 2}, 2},
        {"final line break", "a,\nb,,\n", {1, 3, 3}, 3},
        {"lone CRs", "a,\rb,,\r\n\r", {1, 4, 4}, 4},
        {"empty", "", {0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        const QString in = tmp.filePath("in.csv");
        ASSERT_TRUE(writeFile(in, c.text));
        QList<qint64> lines;
        QList<qint64> counts;
        ASSERT_TRUE(ProcessFile(in, tmp.filePath("out.csv"), {RemoveOption::Option3, -1, {}},
                                [&](const FileProgress& p) {
                                    lines.append(p.line);
                                    counts.append(p.lineCount);
                                })
                        .ok());
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(counts, QList<qint64>(c.lines.size(), c.lineCount));
    }
}

// Runs the disabled NobodyChild tests below as the unprivileged user `nobody`, because root
// ignores permission bits. Without root, they run as the current user.
class FileJobAsNobody : public ::testing::Test
{
protected:
    static void runChild(const QString& dir, const char* filter)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("CINDRAL_NOBODY_DIR", dir);
        child.setProcessEnvironment(env);
        // The build folder may sit where `nobody` can't reach (a home folder of mode 0700):
        // the child is a copy of this program in a folder everyone may enter.
        QTemporaryDir exeDir;
        ASSERT_TRUE(exeDir.isValid());
        ASSERT_TRUE(QFile::setPermissions(exeDir.path(), QFileDevice::Permissions(0x7755)));
        const QString self = exeDir.filePath("test_file_job");
        ASSERT_TRUE(QFile::copy(QFileInfo("/proc/self/exe").symLinkTarget(), self));
        ASSERT_TRUE(QFile::setPermissions(self, QFileDevice::Permissions(0x7755)));
        const QStringList testArgs{self, QStringLiteral("--gtest_filter=") + filter,
                                   QStringLiteral("--gtest_also_run_disabled_tests")};
        if (::geteuid() == 0)
            child.start("runuser", QStringList{"-u", "nobody", "--"} + testArgs);
        else
            child.start(self, testArgs.mid(1));
        ASSERT_TRUE(child.waitForFinished(60000));
        const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // Guards against a child that ran nothing.
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.toStdString();
    }
};

TEST_F(FileJobAsNobody, PermissionDenied)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString dir = tmp.path();
    ASSERT_TRUE(QFile::setPermissions(dir, QFileDevice::Permissions(0x7777)));
    ASSERT_TRUE(writeFile(dir + "/in.csv", "a,b"));
    ASSERT_TRUE(QFile::setPermissions(dir + "/in.csv", QFileDevice::Permissions(0x6666)));
    ASSERT_TRUE(writeFile(dir + "/secret.csv", "s,s"));
    ASSERT_TRUE(QFile::setPermissions(dir + "/secret.csv", QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    ASSERT_TRUE(writeFile(dir + "/readonly.csv", "old"));
    ASSERT_TRUE(QFile::setPermissions(dir + "/readonly.csv", QFileDevice::Permissions(0x4444)));
    ASSERT_TRUE(QDir(dir).mkdir("closed"));
    ASSERT_TRUE(QFile::setPermissions(dir + "/closed", QFileDevice::Permissions(0x5555)));
    if (::geteuid() != 0) {
        // Without root the owner is the current user; owner bits must deny too.
        ASSERT_TRUE(QFile::setPermissions(dir + "/secret.csv", QFileDevice::WriteOwner));
    }

    runChild(dir, "NobodyChild.DISABLED_PermissionDenied");

    EXPECT_EQ(readAll(dir + "/readonly.csv"), "old");
    EXPECT_EQ(entries(dir), QStringList({"closed", "in.csv", "readonly.csv", "secret.csv"}));
    EXPECT_EQ(entries(dir + "/closed"), QStringList());
}

// A target its owner may write but not read is replaced as before, and the new content a killed
// run left beside it, of the target's mode, is still cleared away by the next run.
TEST_F(FileJobAsNobody, WriteOnlyTargetAndItsStaleCopy)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString dir = tmp.path();
    ASSERT_TRUE(QFile::setPermissions(dir, QFileDevice::Permissions(0x7777)));
    ASSERT_TRUE(writeFile(dir + "/in.csv", "a,b"));
    ASSERT_TRUE(QFile::setPermissions(dir + "/in.csv", QFileDevice::Permissions(0x6666)));
    for (const char* name : {"/out.csv", "/.cindral-abcdefgh"}) {
        const QByteArray path = QFile::encodeName(dir + name);
        ASSERT_TRUE(writeFile(dir + name, "old"));
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0); // nobody
        }
        ASSERT_EQ(::chmod(path.constData(), 0200), 0);
    }

    runChild(dir, "NobodyChild.DISABLED_WriteOnlyTarget");

    EXPECT_EQ(entries(dir), QStringList({"in.csv", "out.csv"}));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(dir + "/out.csv").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0200u);
    ASSERT_EQ(::chmod(QFile::encodeName(dir + "/out.csv").constData(), 0600), 0);
    EXPECT_EQ(readAll(dir + "/out.csv"), "ab");
}

TEST(NobodyChild, DISABLED_WriteOnlyTarget)
{
    const QString dir = qEnvironmentVariable("CINDRAL_NOBODY_DIR");
    ASSERT_FALSE(dir.isEmpty()) << "runs inside FileJobAsNobody only";
    const FileResult r = ProcessFile(dir + "/in.csv", dir + "/out.csv", removeCommas);
    EXPECT_TRUE(r.ok()) << r.description.toStdString();
}

TEST(NobodyChild, DISABLED_PermissionDenied)
{
    const QString dir = qEnvironmentVariable("CINDRAL_NOBODY_DIR");
    ASSERT_FALSE(dir.isEmpty()) << "runs inside FileJobAsNobody only";
    const struct { const char* name; QString input; QString output; FailedStep step; } cases[] = {
        {"unreadable input", dir + "/secret.csv", dir + "/out.csv", FailedStep::Read},
        {"read-only target", dir + "/in.csv", dir + "/readonly.csv", FailedStep::Write},
        {"unwritable folder", dir + "/in.csv", dir + "/closed/out.csv", FailedStep::Write},
    };
    for (const auto& c : cases) {
        const FileResult r = ProcessFile(c.input, c.output, removeCommas);
        EXPECT_EQ(int(r.failed), int(c.step)) << c.name;
        EXPECT_EQ(r.description.toStdString(), "Permission denied") << c.name;
    }
}
