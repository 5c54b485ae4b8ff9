/*
 * Implements the state folder's file calls: file identities taken from stat and kept as text,
 * folders and plain files opened relative to an open folder without following links, removal of
 * whole trees, and copies that are written fully, synced and only then put in place. copyInto
 * makes a kept copy of a file with its owner, attributes, mode and times. putBackCopy writes a
 * kept copy into a fresh file beside the target and renames it over the target, asking
 * beforeRename last. Fd closes descriptors on every early return, and release() hands one on where
 * the result of close must be checked.
 */
#include "PlatformKeep.h"

#include "PlatformAttributes.h"
#include "PlatformFile.h"

#include <QFile>
#include <QList>

#include <algorithm>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cindral::platform {

namespace {

// QFile::encodeName gives the path in the locale's file name encoding, which the system calls
// below expect.
QByteArray local(const QString& path)
{
    return QFile::encodeName(path);
}

// Owns one descriptor and closes it on destruction and on reset(); release() gives it up unclosed,
// so the caller can close it and see the error.
class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

NodeIdentity identityOfStat(const struct stat& st)
{
    NodeIdentity id;
    id.valid = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    // Seconds and nanoseconds are joined into one count: 12 s and 5 ns give 12000000005, which
    // putBackCopy splits back with / and %.
    id.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.mode = st.st_mode;
    id.owner = st.st_uid;
    id.group = st.st_gid;
    return id;
}

} // namespace

QByteArray NodeIdentity::text() const
{
    return QByteArray::number(device) + ':' + QByteArray::number(inode) + ':' +
           QByteArray::number(size) + ':' + QByteArray::number(modifiedNs) + ':' +
           QByteArray::number(mode) + ':' + QByteArray::number(owner) + ':' +
           QByteArray::number(group);
}

// Any field count other than seven, or any field that does not parse ("1:2:3", or a field with
// letters), leaves valid false.
NodeIdentity NodeIdentity::fromText(const QByteArray& text)
{
    NodeIdentity id;
    const QList<QByteArray> f = text.split(':');
    if (f.size() != 7)
        return id;
    bool ok[7];
    id.device = f[0].toULongLong(&ok[0]);
    id.inode = f[1].toULongLong(&ok[1]);
    id.size = f[2].toLongLong(&ok[2]);
    id.modifiedNs = f[3].toLongLong(&ok[3]);
    id.mode = f[4].toUInt(&ok[4]);
    id.owner = f[5].toUInt(&ok[5]);
    id.group = f[6].toUInt(&ok[6]);
    id.valid = std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; });
    return id;
}

NodeIdentity identityOfFd(int fd)
{
    struct stat st;
    // An invalid identity for a negative descriptor or a failed fstat.
    return fd >= 0 && ::fstat(fd, &st) == 0 ? identityOfStat(st) : NodeIdentity();
}

NodeIdentity identityAt(int folder, const QByteArray& name)
{
    struct stat st;
    return ::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? identityOfStat(st)
                                                                             : NodeIdentity();
}

int openOwnFolderAt(int parent, const QByteArray& name, bool create, int* fd)
{
    *fd = -1;
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    Fd folder(::openat(parent, name.constData(), flags));
    // Only a missing folder is made; EEXIST from mkdirat means another process made it meanwhile,
    // and the open is tried again.
    if (folder.get() < 0 && errno == ENOENT && create) {
        if (::mkdirat(parent, name.constData(), 0700) != 0 && errno != EEXIST)
            return errno;
        folder.reset(::openat(parent, name.constData(), flags));
    }
    if (folder.get() < 0) {
        // O_NOFOLLOW on a link: ELOOP, or ENOTDIR with O_DIRECTORY.
        const int error = errno;
        // The stat tells a link apart from other failures: a link is always reported as ELOOP,
        // whichever errno the open gave.
        struct stat st;
        if (::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode))
            return ELOOP;
        return error;
    }
    struct stat st;
    // The checks use the opened descriptor, so the folder checked is the one handed out, not
    // whatever the name points to later.
    if (::fstat(folder.get(), &st) != 0)
        return errno;
    if (st.st_uid != ::geteuid())
        return NotOwnFolder;
    // A folder writable by group or others is refused even when this user owns it.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return FolderWritableByOthers;
    *fd = folder.release();
    return 0;
}

QString describeFolderError(int errorNumber)
{
    switch (errorNumber) {
    case NotOwnFolder: return QStringLiteral("owned by another user");
    case FolderWritableByOthers: return QStringLiteral("writable by other users");
    case ELOOP: return QStringLiteral("a symbolic link");
    case ENOTDIR: return QStringLiteral("not a folder");
    default: return describeError(errorNumber);
    }
}

int openFileAt(int folder, const QByteArray& name, int flags)
{
    // The mode 0600 applies only where the caller's flags include O_CREAT.
    return ::openat(folder, name.constData(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Failures are ignored at every step: a name that is gone or cannot be opened is left as it is.
void removeTreeAt(int folder, const QByteArray& name)
{
    struct stat st;
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlinkat(folder, name.constData(), 0);
        return;
    }
    const int fd = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    if (DIR* dir = ::fdopendir(fd)) {
        // Names are collected first and removed afterwards, so readdir never walks a folder that
        // is changing under it.
        QList<QByteArray> names;
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray child(entry->d_name);
            if (child != "." && child != "..")
                names.append(child);
        }
        // Children are removed relative to the folder's own descriptor, so a parent renamed
        // meanwhile does not redirect the removal.
        for (const QByteArray& child : std::as_const(names))
            removeTreeAt(::dirfd(dir), child);
        ::closedir(dir);
    } else {
        ::close(fd);
    }
    ::unlinkat(folder, name.constData(), AT_REMOVEDIR);
}

bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        // A short write moves data and size on and loops for the rest; a write of 0 with bytes
        // still left is reported as a full disk.
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

int syncData(int fd)
{
    // EINVAL, ENOTSUP and ENOSYS are read as a file system that cannot sync, and count as success.
    if (::fdatasync(fd) != 0 && errno != EINVAL && errno != ENOTSUP && errno != ENOSYS)
        return errno;
    return 0;
}

QString copyInto(const QString& from, int toFolder, const QByteArray& to, NodeIdentity* source)
{
    Fd in(::open(local(from).constData(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0)
        return describeError(errno);
    *source = identityOfStat(st);
    // O_EXCL makes an existing `to` a failure, leaving it untouched.
    Fd out(::openat(toFolder, to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0600));
    if (out.get() < 0)
        return describeError(errno);
    constexpr qint64 Chunk = 1 << 20;
    std::unique_ptr<char[]> buffer(new char[Chunk]);
    int failure = 0;
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer.get(), Chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // A read of 0 is the end of the file; a read error or failed write keeps its errno as the
        // failure.
        if (n < 0 || (n > 0 && !writeAll(out.get(), buffer.get(), n))) {
            failure = errno;
            break;
        }
        if (n == 0)
            break;
    }
    if (!failure) {
        // The owner first: a change of owner clears the set-id bits.
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
            (void)!::fchown(out.get(), st.st_uid, st.st_gid);
        failure = copyAttributes(in.get(), out.get());
    }
    if (!failure) {
        ::fchmod(out.get(), st.st_mode & 07777);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out.get(), times);
        failure = syncData(out.get());
    }
    // The result of close is checked, since it can report a write error that the writes did not.
    if (!failure && ::close(out.release()) != 0)
        failure = errno;
    if (failure) {
        ::unlinkat(toFolder, to.constData(), 0);
        return describeError(failure);
    }
    return QString();
}

int writeFileAt(int folder, const QByteArray& name, const QByteArray& data)
{
    // The temporary name is fixed (".name.new"); O_TRUNC overwrites one left by an earlier write
    // that was stopped.
    const QByteArray temporary = '.' + name + ".new";
    Fd out(openFileAt(folder, temporary, O_WRONLY | O_CREAT | O_TRUNC));
    if (out.get() < 0)
        return errno;
    int error = 0;
    if (!writeAll(out.get(), data.constData(), data.size()))
        error = errno;
    if (!error)
        error = syncData(out.get());
    if (!error && ::close(out.release()) != 0)
        error = errno;
    if (!error && ::renameat(folder, temporary.constData(), folder, name.constData()) != 0)
        error = errno;
    if (error) {
        ::unlinkat(folder, temporary.constData(), 0);
        return error;
    }
    // Syncing the folder makes the rename itself durable; EINVAL and EBADF count as a folder that
    // cannot be synced.
    if (::fsync(folder) != 0 && errno != EINVAL && errno != EBADF)
        return errno;
    return 0;
}

QString putBackCopy(int keptFolder, const QByteArray& keptName, int folder, const QByteArray& name,
                    const NodeIdentity& old,
                    const std::function<bool(const NodeIdentity&)>& beforeRename)
{
    Fd in(openFileAt(keptFolder, keptName, O_RDONLY));
    struct stat kept;
    if (in.get() < 0 || ::fstat(in.get(), &kept) != 0)
        return describeError(errno);
    QByteArray temporary;
    // O_TMPFILE gives a file without a name, which vanishes by itself on failure; where that is
    // refused, named temporaries with random names are tried, up to 100 of them.
    Fd out(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    for (int tries = 0; out.get() < 0 && tries < 100; ++tries) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != EEXIST)
            return describeError(errno);
        temporary = temporaryName();
        out.reset(openFileAt(folder, temporary, O_WRONLY | O_CREAT | O_EXCL));
    }
    if (out.get() < 0)
        return describeError(errno);
    // Removes the named temporary on failure; an unnamed one disappears when `out` is closed.
    const auto failed = [&](int error) {
        if (!temporary.isEmpty())
            ::unlinkat(folder, temporary.constData(), 0);
        return describeError(error);
    };
    constexpr qint64 Chunk = 1 << 20;
    std::unique_ptr<char[]> buffer(new char[Chunk]);
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer.get(), Chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (n > 0 && !writeAll(out.get(), buffer.get(), n)))
            return failed(errno);
        if (n == 0)
            break;
    }
    // The owner first: a change of owner clears the set-id bits.
    struct stat st;
    if (::fstat(out.get(), &st) == 0 && (st.st_uid != old.owner || st.st_gid != old.group))
        (void)!::fchown(out.get(), old.owner, old.group);
    // After the owner, which drops a file capability; before the mode, which would otherwise
    // be changed by an access ACL.
    if (const int error = copyAttributes(in.get(), out.get()))
        return failed(error);
    // The mode of `old`, set-id bits included, comes after the owner and attributes, so neither
    // can alter it.
    if (::fchmod(out.get(), old.mode & 07777) != 0)
        return failed(errno);
    // Access time of the kept copy, modification time of `old`: modifiedNs 12000000005 gives 12 s
    // and 5 ns.
    const struct timespec times[2] = {kept.st_atim,
                                      {time_t(old.modifiedNs / 1000000000),
                                       long(old.modifiedNs % 1000000000)}};
    if (::futimens(out.get(), times) != 0)
        return failed(errno);
    if (const int error = syncData(out.get()))
        return failed(error);
    // beforeRename sees the finished, synced file; a refusal removes it and reports EIO's
    // description.
    if (beforeRename && !beforeRename(identityOfFd(out.get())))
        return failed(EIO);
    if (temporary.isEmpty()) {
        // An unnamed file gets a random name by linking its /proc descriptor path; a name in use
        // is retried, up to 101 attempts.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(out.get());
        for (int tries = 0; temporary.isEmpty(); ++tries) {
            const QByteArray candidate = temporaryName();
            if (::linkat(AT_FDCWD, self.constData(), folder, candidate.constData(),
                         AT_SYMLINK_FOLLOW) == 0)
                temporary = candidate;
            else if (errno != EEXIST || tries == 100)
                return describeError(errno);
        }
    }
    // Closing is checked before the rename, so a late write error leaves the target alone.
    if (::close(out.release()) != 0)
        return failed(errno);
    // The rename replaces the target in one step: until here it keeps its old content.
    if (::renameat(folder, temporary.constData(), folder, name.constData()) != 0)
        return failed(errno);
    return QString();
}

} // namespace cindral::platform
