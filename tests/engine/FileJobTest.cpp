#include "FileJob.h"
#include "TestChoices.h"
#include "TestFiles.h"
#include "TextEncoding.h"
#include "TransformBlock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
                const FileResult r =
                    withLines ? ProcessFile(in, out, {RemoveOption::Option3, -1, {}},
                                            [](const FileProgress&) {})
                              : ProcessFileWithoutLines(in, out, removeCommas, {});
                EXPECT_EQ(r.skipped, c.binary);
                EXPECT_EQ(r.failed, FailedStep::None);
                EXPECT_TRUE(r.ok());
                if (c.binary) {
                    EXPECT_EQ(r.description, "Not a text file");
                    EXPECT_EQ(readAll(old), "old");
                    EXPECT_FALSE(QFile::exists(absent));
                } else {
                    EXPECT_TRUE(r.description.isEmpty());
                    EXPECT_TRUE(QFile::exists(out));
                    EXPECT_NE(readAll(out), "old");
                }
            }
        }
        EXPECT_EQ(readAll(in), c.text);
        QFile::remove(absent);
        EXPECT_EQ(entries(tmp.path()), QStringList({"in.bin", "old.csv"}));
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
    for (const auto& c : cases) {
        const FileResult r = ProcessFile(c.input, c.output, removeCommas);
        EXPECT_EQ(int(r.failed), int(c.step)) << c.name;
        EXPECT_EQ(r.description.toStdString(), c.why) << c.name;
    }
    EXPECT_EQ(readAll(out), "old");
    EXPECT_EQ(entries(tmp.path()), QStringList({"fifo", "folder.csv", "in.csv", "out.csv"}));
}

TEST(FileJob, FailureHalfWayThroughWritingKeepsOldTarget)
{
    QTemporaryDir tmp;
    const QString in = tmp.filePath("in.csv");
    const QString out = tmp.filePath("out.csv");
    ASSERT_TRUE(writeFile(in, QByteArray(3 * JobReadSize, 'x')));
    ASSERT_TRUE(writeFile(out, "old content"));

    // A file size limit makes a write fail the way a full disk does; root can't bypass it.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{JobReadSize + 1000, JobReadSize + 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const FileResult r = ProcessFile(in, out, removeCommas);
        const QByteArray report = QByteArray::number(int(r.failed)) + ":" + r.description.toUtf8();
        (void)!::write(pipeFds[1], report.constData(), size_t(report.size()));
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    char buf[256] = {};
    const ssize_t n = ::read(pipeFds[0], buf, sizeof buf - 1);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    const std::string report(buf, n > 0 ? size_t(n) : 0);
    EXPECT_EQ(report, std::to_string(int(FailedStep::Write)) + ":" + std::strerror(EFBIG));
    EXPECT_EQ(readAll(out), "old content");
    EXPECT_EQ(entries(tmp.path()), QStringList({"in.csv", "out.csv"}));
}

TEST(FileJob, FullDiskKeepsOldTarget)
{
    QTemporaryDir tmp;
    const QString mountPoint = tmp.filePath("small");
    ASSERT_TRUE(QDir(tmp.path()).mkdir("small"));
    const QByteArray mp = QFile::encodeName(mountPoint);
    if (::mount("tmpfs", mp.constData(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "can't mount a small file system here: " << std::strerror(errno);
    struct Unmount { QByteArray path; ~Unmount() { ::umount2(path.constData(), MNT_DETACH); } } unmount{mp};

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
        const FileResult r = ProcessFile(in, out, c.choice);
        EXPECT_EQ(int(r.failed), int(FailedStep::Write));
        EXPECT_EQ(r.description, "Disk full");
        EXPECT_EQ(readAll(out), "old content");
        EXPECT_EQ(entries(mountPoint), QStringList({"in.csv"}));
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
    const FileResult r = ProcessFile(in, out, removeCommas, [&](const FileProgress&) {
        if (++reports == 2)
            cancel = true;
    }, &cancel);
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.description, "Cancelled");
    EXPECT_EQ(reports, 2);
    EXPECT_EQ(readAll(out), "old");
    EXPECT_EQ(entries(tmp.path()), QStringList({"in.csv", "out.csv"}));
}

// A file cut short by another program while it is read must fail, keeping the old target,
// rather than pass part of it off as the whole; a file that grew is read to its new end.
TEST(FileJob, InputChangedWhileRead)
{
    QTemporaryDir tmp;
    const QString in = tmp.filePath("in.csv");
    const QString out = tmp.filePath("out.csv");
    std::mt19937 rng(11);
    const QByteArray text = randomFileText(rng, (qsizetype(9) << 20) + 123);
    const QByteArray appended = "tail,, \"x\",\r\n";
    struct Case
    {
        const char* name;
        qint64 cutTo; // -1: the file grows instead
    };
    for (const Case& c : {Case{"cut to nothing", 0}, Case{"cut within the first read", 100000},
                          Case{"cut 10 bytes short", text.size() - 10},
                          Case{"grown", -1}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(in, text));
        ASSERT_TRUE(writeFile(out, "old"));
        for (const RemoveChoice& choice : {removeCommas, RemoveChoice{RemoveOption::Option3, -1, {}}}) {
            ASSERT_TRUE(writeFile(in, text));
            bool changed = false;
            const FileResult r = ProcessFile(in, out, choice, [&](const FileProgress&) {
                if (changed)
                    return;
                changed = true;
                if (c.cutTo >= 0) {
                    ASSERT_EQ(::truncate(QFile::encodeName(in).constData(), c.cutTo), 0);
                } else {
                    QFile file(in);
                    ASSERT_TRUE(file.open(QIODevice::Append));
                    ASSERT_EQ(file.write(appended), appended.size());
                }
            });
            ASSERT_TRUE(changed);
            if (c.cutTo >= 0) {
                EXPECT_EQ(r.failed, FailedStep::Read);
                EXPECT_EQ(r.description, "File changed while being read");
                EXPECT_EQ(readAll(out), "old");
            } else {
                ASSERT_TRUE(r.ok()) << r.description.toStdString();
                EXPECT_EQ(readAll(out), TransformBlock(text + appended, choice));
                ASSERT_TRUE(writeFile(out, "old"));
            }
            EXPECT_EQ(entries(tmp.path()), QStringList({"in.csv", "out.csv"}));
        }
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
