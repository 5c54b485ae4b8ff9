/*
 * Tests that copying extended attributes between two open files leaves the target with exactly the
 * source's set, that a refused attribute is reported by name and error, and that a file system
 * without attributes is passed over with success. Every file is made by createFile, which deletes
 * any earlier file of that name so the new one starts without leftover attributes. The fixture
 * opens two such files in a temporary folder and skips the test when attributesRefused gives a
 * reason for that folder. Table cases reuse the names case-from and case-to, so each case makes
 * both files afresh and closes them at its end.
 */
#include "PlatformAttributes.h"
#include "TestAttributes.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <map>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace cindral::platform;
using namespace cindral::test;

namespace {

// A new file: one truncated would keep its attributes.
int createFile(const QString& path)
{
    // Without the removal, O_EXCL would fail on the second case of a table, which reuses the same
    // name.
    QFile::remove(path);
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
}

class PlatformAttributesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_from = createFile(m_dir.filePath("from"));
        m_to = createFile(m_dir.filePath("to"));
        ASSERT_GE(m_from, 0);
        ASSERT_GE(m_to, 0);
        // The skip comes after both opens, so TearDown still closes the two descriptors.
        if (const std::string why = attributesRefused(m_dir.path()); !why.empty())
            GTEST_SKIP() << why;
    }
    void TearDown() override
    {
        ::close(m_from);
        ::close(m_to);
    }

    QTemporaryDir m_dir;
    int m_from = -1;
    int m_to = -1;
};

} // namespace

TEST_F(PlatformAttributesTest, TheNewFileEndsWithTheOldOnesAttributes)
{
    const std::string large(3000, 'v');
    const struct
    {
        const char* name;
        Attributes from;
        Attributes toBefore; // what the new file got from its folder or had before
    } cases[] = {
        {"nothing", {}, {}},
        {"user attributes", {{"user.tag", "blue"}, {"user.binary", std::string("a\0b\xff", 4)}, {"user.large", large}}, {}},
        {"an ACL", {{"system.posix_acl_access", daemonMayWrite()}}, {}},
        {"an ACL and attributes", {{"system.posix_acl_access", daemonMayWrite()}, {"user.tag", "blue"}}, {}},
        {"an ACL the new file got from its folder", {{"user.tag", "blue"}},
         {{"system.posix_acl_access", othersMayRead()}}},
        {"a different ACL already there", {{"system.posix_acl_access", daemonMayWrite()}},
         {{"system.posix_acl_access", othersMayRead()}}},
        {"root's own attributes", {{"trusted.note", "kept"}}, {}},
    };
    // toBefore is set on the target before the copy, so the comparison after it shows that what
    // the target had is replaced or removed. For example, an othersMayRead ACL must give way to
    // daemonMayWrite, or vanish when the source has no ACL.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int from = createFile(m_dir.filePath("case-from"));
        const int to = createFile(m_dir.filePath("case-to"));
        for (const auto& [name, value] : c.from)
            ASSERT_TRUE(setAttribute(from, name, value)) << name << ": " << std::strerror(errno);
        for (const auto& [name, value] : c.toBefore)
            ASSERT_TRUE(setAttribute(to, name, value)) << name << ": " << std::strerror(errno);
        // Checking the source first means a mismatch at the end points at copyAttributes, not at
        // setAttribute.
        ASSERT_EQ(attributesOf(from), c.from);

        QByteArray failedName;
        // The streamed failedName is only printed when the result is not 0.
        EXPECT_EQ(copyAttributes(from, to, &failedName), 0) << failedName.constData();
        EXPECT_EQ(attributesOf(to), c.from);
        ::close(from);
        ::close(to);
    }
}

// A file that may not be changed (immutable, which root can't get round either) refuses every
// attribute: a lost ACL must be said, whatever the namespace.
TEST_F(PlatformAttributesTest, AFailureToSetAnAttributeIsSaid)
{
    const struct
    {
        const char* name;
        bool acl;
    } cases[] = {{"user.tag", false}, {"system.posix_acl_access", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int from = createFile(m_dir.filePath("case-from"));
        const int to = createFile(m_dir.filePath("case-to"));
        ASSERT_TRUE(setAttribute(from, c.name, c.acl ? daemonMayWrite() : std::string("blue")));
        // Setting the immutable flag usually needs extra privilege; where the ioctl fails, both
        // files are closed before the skip.
        int flags = FS_IMMUTABLE_FL;
        if (::ioctl(to, FS_IOC_SETFLAGS, &flags) != 0) {
            ::close(from);
            ::close(to);
            GTEST_SKIP() << "An immutable file can't be made here: " << std::strerror(errno);
        }
        QByteArray failedName;
        // Each case sets one attribute on the source, so the single name that fails is that one.
        EXPECT_EQ(copyAttributes(from, to, &failedName), EPERM);
        EXPECT_EQ(failedName, QByteArray(c.name));
        EXPECT_EQ(isAccessRule(failedName), c.acl);
        // The flag is cleared so the next case's createFile and the temporary folder's cleanup can
        // delete the file.
        flags = 0;
        ::ioctl(to, FS_IOC_SETFLAGS, &flags);
        ::close(from);
        ::close(to);
    }
}

// A file system without attributes (ramfs) takes the new file without them, as cp -a does.
TEST_F(PlatformAttributesTest, AFileSystemWithoutAttributesIsSkipped)
{
    const QString plain = m_dir.filePath("ramfs");
    QDir().mkpath(plain);
    if (::mount("ramfs", QFile::encodeName(plain).constData(), "ramfs", 0, nullptr) != 0)
        GTEST_SKIP() << "No ramfs to mount (root only): " << std::strerror(errno);
    const int onRamfs = createFile(plain + "/file");
    ASSERT_GE(onRamfs, 0);
    ASSERT_TRUE(setAttribute(m_from, "user.tag", "blue"));
    ASSERT_TRUE(setAttribute(m_from, "system.posix_acl_access", daemonMayWrite()));
    // If ramfs ever stored the attribute, the two copies below would no longer exercise a file
    // system without attributes.
    ASSERT_FALSE(setAttribute(onRamfs, "user.tag", "blue")) << "ramfs holds attributes now: pick another file system";

    // Attributes dropped on ramfs still count as success; the copy back from ramfs then leaves
    // m_to with an empty set.
    EXPECT_EQ(copyAttributes(m_from, onRamfs), 0);
    EXPECT_EQ(copyAttributes(onRamfs, m_to), 0);
    EXPECT_EQ(attributesOf(m_to), Attributes());
    ::close(onRamfs);
    ::umount2(QFile::encodeName(plain).constData(), MNT_DETACH);
}
