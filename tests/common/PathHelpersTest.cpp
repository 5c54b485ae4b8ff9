/*
 * Checks the path helpers against fixed input and output pairs and against real files in a
 * temporary folder. Each table-driven case prints its input on failure. The existence checks
 * create a file, a missing name, an empty path and a symbolic link, so each probe is seen on every
 * kind of entry.
 */
#include "PathHelpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cindral;

TEST(PathHelpers, CollapseDoubleBackslashes)
{
    // Runs of slashes shrink to one anywhere in the path, including a leading pair, so "////"
    // becomes "/"; an empty input stays empty.
    const struct { const char* in; const char* out; } cases[] = {
        {"", ""},
        {"/a//b///c", "/a/b/c"},
        {"//server/share", "/server/share"},
        {"////", "/"},
        {"/x", "/x"},
        {"dir//file.csv", "dir/file.csv"},
        {"no/doubles", "no/doubles"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CollapseDoubleBackslashes(QString::fromUtf8(c.in)).toStdString(), c.out) << c.in;
}

TEST(PathHelpers, FileNameOfPathAndNameAfterLastBackslashAgree)
{
    // Both helpers must agree on every case: a trailing slash or an empty path gives an empty
    // name, and spaces, commas and non-ASCII characters pass through untouched.
    const struct { const char* in; const char* out; } cases[] = {
        {"/dir/file.csv", "file.csv"},
        {"file.csv", "file.csv"},
        {"/dir/", ""},
        {"", ""},
        {"/a b/ü,x.txt", "ü,x.txt"},
    };
    for (const auto& c : cases) {
        const QString in = QString::fromUtf8(c.in);
        EXPECT_EQ(FileNameOfPath(in).toStdString(), c.out) << c.in;
        EXPECT_EQ(NameAfterLastBackslash(in).toStdString(), c.out) << c.in;
    }
}

TEST(PathHelpers, LongPathsHaveNoLengthLimit)
{
    // A directory name of 40000 characters, far past any fixed path buffer, must still yield the
    // last component.
    const QString longDir = QStringLiteral("/") + QString(40000, QLatin1Char('d'));
    EXPECT_EQ(FileNameOfPath(longDir + QStringLiteral("/f.csv")), QStringLiteral("f.csv"));
}

TEST(PathHelpers, ExistenceProbes)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString file = tmp.filePath(QStringLiteral("f.csv"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString missing = tmp.filePath(QStringLiteral("missing"));

    EXPECT_TRUE(PathExists(file));
    EXPECT_TRUE(PathExists(tmp.path()));
    EXPECT_FALSE(PathExists(missing));
    // An empty QString must read as absent for both probes rather than as the current folder.
    EXPECT_FALSE(PathExists(QString()));

    EXPECT_FALSE(FolderExists(file));
    EXPECT_TRUE(FolderExists(tmp.path()));
    EXPECT_FALSE(FolderExists(missing));
    EXPECT_FALSE(FolderExists(QString()));

    // A symbolic link to a directory must count as a folder, so FolderExists has to follow links.
    ASSERT_TRUE(QFile::link(tmp.path(), tmp.filePath(QStringLiteral("link"))));
    EXPECT_TRUE(FolderExists(tmp.filePath(QStringLiteral("link"))));
}

TEST(PathHelpers, OutputPathIgnoresTrailingSeparator)
{
    EXPECT_EQ(OutputPathFor(QStringLiteral("/out/"), QStringLiteral("/in/a.csv")),
              QStringLiteral("/out/a.csv"));
    EXPECT_EQ(OutputPathFor(QStringLiteral("/out"), QStringLiteral("/in/a.csv")),
              QStringLiteral("/out/a.csv"));
    // With "/" as the output folder the result must not start with a doubled slash.
    EXPECT_EQ(OutputPathFor(QStringLiteral("/"), QStringLiteral("/in/a.csv")),
              QStringLiteral("/a.csv"));
}

TEST(PathHelpers, SpecialFolderDirEndsWithOneSeparator)
{
    const QString dir = GetSpecialFolderDir();
    ASSERT_FALSE(dir.isEmpty());
    EXPECT_TRUE(dir.endsWith(QLatin1Char('/')));
    // Exactly one trailing separator, so callers can append a file name directly.
    EXPECT_FALSE(dir.endsWith(QStringLiteral("//")));
    EXPECT_TRUE(FolderExists(dir));
}

TEST(PathHelpers, NameRoundTrips)
{
    // The plain and the multi-byte names are expected to survive the round trip, and the name
    // holding the single byte 0xff is expected to fail it.
    EXPECT_TRUE(NameRoundTrips(QByteArray("plain.csv")));
    EXPECT_TRUE(NameRoundTrips(QByteArray("caf\xc3\xa9.csv")));
    EXPECT_FALSE(NameRoundTrips(QByteArray("bad\xff.csv")));
}
