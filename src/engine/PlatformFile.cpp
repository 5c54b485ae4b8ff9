#include "PlatformFile.h"

#include "PlatformAttributes.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace cindral::platform {

QString describeError(int errorNumber)
{
    switch (errorNumber) {
    case ENOENT: return QStringLiteral("File not found");
    case PathNotFound: return QStringLiteral("Path not found");
    case EACCES:
    case EPERM: return QStringLiteral("Permission denied");
    case ENOSPC:
    case EDQUOT: return QStringLiteral("Disk full");
    case EISDIR: return QStringLiteral("Is a folder");
    // A path through a file, and a mount that takes no writes: the system's words, which name
    // the cause where the plain ones above would mislead.
    case ENOTDIR: return QStringLiteral("Not a directory");
    case EROFS: return QStringLiteral("Read-only file system");
    default: return QString::fromLocal8Bit(std::strerror(errorNumber));
    }
}

namespace {

using FileKey = std::pair<quint64, quint64>; // device, inode

// The run locks this process holds, one per file, shared by its inputs of that file: a second
// lock of its own would wait for the first forever when the run keeps the first file waiting
// for the second (files started ahead of their turn).
class RunLocks
{
public:
    enum class Outcome { Taken, Busy, Unavailable };

    static Outcome take(int fd, FileKey key)
    {
        std::lock_guard guard(mutex());
        auto& held = locks();
        if (const auto found = held.find(key); found != held.end()) {
            ++found->second.users;
            return Outcome::Taken;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
            return errno == EWOULDBLOCK || errno == EINTR ? Outcome::Busy : Outcome::Unavailable;
        // A descriptor of its own keeps the lock when the input that took it is closed first.
        const int keeper = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (keeper < 0) {
            ::flock(fd, LOCK_UN);
            return Outcome::Unavailable;
        }
        held[key] = Held{keeper, 1};
        return Outcome::Taken;
    }

    static void release(FileKey key)
    {
        std::lock_guard guard(mutex());
        auto& held = locks();
        const auto found = held.find(key);
        if (found == held.end() || --found->second.users > 0)
            return;
        // Explicitly: the input that took the lock may still have the same open file.
        ::flock(found->second.fd, LOCK_UN);
        ::close(found->second.fd);
        held.erase(found);
    }

private:
    struct Held
    {
        int fd;
        int users;
    };
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::map<FileKey, Held>& locks()
    {
        static std::map<FileKey, Held> m;
        return m;
    }
};

} // namespace

InputFile::~InputFile()
{
    close();
}

void InputFile::close()
{
    releaseRunLock();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool InputFile::lockForRun(const std::function<bool()>& keepWaiting)
{
    for (;;) {
        switch (RunLocks::take(m_fd, {m_device, m_inode})) {
        case RunLocks::Outcome::Unavailable:
            return true;
        case RunLocks::Outcome::Taken: {
            m_locked = true;
            struct stat atPath;
            if (::stat(m_path.constData(), &atPath) == 0 && quint64(atPath.st_dev) == m_device &&
                quint64(atPath.st_ino) == m_inode)
                return true;
            // Replaced while this run waited: what the path names now is what is cleaned. Gone,
            // the opening says so.
            if (!open(QFile::decodeName(m_path)))
                return false;
            continue;
        }
        case RunLocks::Outcome::Busy:
            if (keepWaiting && !keepWaiting()) {
                m_error = QStringLiteral("Cancelled");
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            break;
        }
    }
}

void InputFile::releaseRunLock()
{
    if (m_locked)
        RunLocks::release({m_device, m_inode});
    m_locked = false;
}

bool InputFile::retakeRunLock()
{
    if (m_locked)
        return true;
    switch (RunLocks::take(m_fd, {m_device, m_inode})) {
    case RunLocks::Outcome::Taken:
        m_locked = true;
        return true;
    case RunLocks::Outcome::Unavailable:
        return true;
    case RunLocks::Outcome::Busy:
        break;
    }
    return false;
}

bool InputFile::open(const QString& path)
{
    close();
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: opening a fifo for reading must not wait for a writer.
    m_fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        m_error = describeError(errno);
        return false;
    }
    struct stat st;
    if (::fstat(m_fd, &st) != 0) {
        m_error = describeError(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        m_error = QStringLiteral("Is a folder");
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        m_error = QStringLiteral("Is not a regular file");
        return false;
    }
    ::fcntl(m_fd, F_SETFL, 0);
    m_path = name;
    m_device = st.st_dev;
    m_inode = st.st_ino;
    m_size = st.st_size;
    m_modifiedSeconds = st.st_mtim.tv_sec;
    m_modifiedNanoseconds = st.st_mtim.tv_nsec;
#if defined(POSIX_FADV_SEQUENTIAL)
    ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    return true;
}

bool InputFile::openCopy(const InputFile& other)
{
    // A duplicate shares the file offset, hence pread at a position of our own.
    m_fd = ::fcntl(other.m_fd, F_DUPFD_CLOEXEC, 0);
    if (m_fd < 0) {
        m_error = describeError(errno);
        return false;
    }
    m_path = other.m_path;
    m_device = other.m_device;
    m_inode = other.m_inode;
    m_size = other.m_size;
    m_modifiedSeconds = other.m_modifiedSeconds;
    m_modifiedNanoseconds = other.m_modifiedNanoseconds;
    m_position = 0;
    return true;
}

qint64 InputFile::read(char* buffer, qint64 size)
{
    // What was appended after the opening is not read: a file that keeps growing must not
    // hold the reader forever.
    size = std::min(size, m_size - m_position);
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(m_fd, buffer + done, size_t(size - done), off_t(m_position));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_error = describeError(errno);
            return -1;
        }
        if (n == 0)
            break;
        done += n;
        m_position += n;
    }
    return done;
}

bool InputFile::rewind()
{
    m_position = 0;
    return m_fd >= 0;
}

bool InputFile::readUnchanged()
{
    struct stat st;
    if (::fstat(m_fd, &st) != 0) {
        m_error = describeError(errno);
        return false;
    }
    // A file saved by renaming a new one over it (as editors do) is changed too: cleaned in
    // place, the new one would be replaced by what was read of the old.
    struct stat atPath;
    const bool samePath = ::stat(m_path.constData(), &atPath) == 0 &&
                          quint64(atPath.st_dev) == m_device && quint64(atPath.st_ino) == m_inode;
    if (samePath && m_position == m_size && st.st_size == m_size &&
        st.st_mtim.tv_sec == m_modifiedSeconds && st.st_mtim.tv_nsec == m_modifiedNanoseconds) {
        // Files of /proc and the like say 0 (or any size) and have more: what is past the size
        // must not go missing from the output unnoticed.
        char past;
        ssize_t n;
        do
            n = ::pread(m_fd, &past, 1, off_t(m_size));
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            m_error = describeError(errno);
            return false;
        }
        if (n == 0)
            return true;
    }
    m_error = QStringLiteral("File changed while being read");
    return false;
}

namespace {

constexpr char TemporaryPrefix[] = ".cindral-";
constexpr qsizetype TemporaryLetters = 8;

} // namespace

// Short whatever the target's name, so that a target of the longest legal name can be replaced.
QByteArray temporaryName()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray name(TemporaryPrefix);
    name.append(TemporaryLetters, 'X');
    for (qsizetype i = name.size() - TemporaryLetters; i < name.size(); ++i)
        name[i] = letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
    return name;
}

namespace {

constexpr int MaxLinkHops = 40; // as the kernel follows

// A folder is looked through for stale temporary files this often at most, however many files
// a run writes into it.
constexpr auto StaleCheckInterval = std::chrono::minutes(1);

// Opens `name` in `folder` to lock it or read its attributes, neither of which needs read
// access: a file the user may only write (a target of mode 0200, and its new content) is
// opened for writing instead, never truncated.
int openForLockOrAttributes(int folder, const char* name)
{
    constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const int fd = ::openat(folder, name, O_RDONLY | flags);
    if (fd >= 0 || errno != EACCES)
        return fd;
    return ::openat(folder, name, O_WRONLY | flags);
}

// Removes the stale temporary files of the folder open (O_PATH or not) in `folder`.
int removeStaleIn(int folder)
{
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return 0;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!isTemporaryName(QByteArray(entry->d_name)) ||
            (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN))
            continue;
        // The writer holds a lock on its file for as long as it lives; a file whose lock can
        // be had is one nobody writes any more.
        const int fd = openForLockOrAttributes(listing, entry->d_name);
        if (fd < 0)
            continue;
        struct stat st, atName;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(listing, entry->d_name, &atName, AT_SYMLINK_NOFOLLOW) == 0 &&
            atName.st_dev == st.st_dev && atName.st_ino == st.st_ino &&
            ::unlinkat(listing, entry->d_name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

void removeStaleOnce(int folder, const QByteArray& folderPath)
{
    static std::mutex mutex;
    // By path and node: a folder made anew where another was may get the same inode number.
    static std::map<std::pair<QByteArray, FileKey>, std::chrono::steady_clock::time_point> looked;
    struct stat st;
    if (::fstat(folder, &st) != 0)
        return;
    const auto key = std::make_pair(folderPath, FileKey(st.st_dev, st.st_ino));
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard guard(mutex);
        const auto found = looked.find(key);
        if (found != looked.end() && now - found->second < StaleCheckInterval)
            return;
        looked[key] = now;
    }
    removeStaleIn(folder);
}

} // namespace

bool isTemporaryName(const QByteArray& name)
{
    if (name.size() != qsizetype(sizeof TemporaryPrefix - 1) + TemporaryLetters ||
        !name.startsWith(TemporaryPrefix))
        return false;
    return std::all_of(name.end() - TemporaryLetters, name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

int removeStaleTemporaries(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const int removed = removeStaleIn(fd);
    ::close(fd);
    return removed;
}

QString resolveLinks(const QString& path, int* errorNumber)
{
    QByteArray p = QFile::encodeName(path);
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (::lstat(p.constData(), &st) != 0) {
            if (errno == ENOENT)
                break; // a new file, or the one a dangling link names
            if (errorNumber)
                *errorNumber = errno;
            return QString();
        }
        if (!S_ISLNK(st.st_mode))
            break;
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = hops < MaxLinkHops ? ::readlink(p.constData(), target.data(), PATH_MAX) : -1;
        if (n <= 0 || n >= PATH_MAX) {
            if (errorNumber)
                *errorNumber = hops < MaxLinkHops ? (n < 0 ? errno : ENAMETOOLONG) : ELOOP;
            return QString();
        }
        target.truncate(n);
        p = target.startsWith('/') ? target : p.left(p.lastIndexOf('/') + 1) + target;
    }
    return QFile::decodeName(p);
}

SaveFile::~SaveFile()
{
    discard();
}

bool SaveFile::fail(int errorNumber)
{
    m_error = describeError(errorNumber);
    return false;
}

namespace {

// Where a save to `target` lands: its folder opened in `folder` and the target's name in it, with
// the checks that need nothing written. 0, or the error number that refuses it.
int placeTarget(const QString& target, int* folder, QByteArray* name, QByteArray* folderPathOut = nullptr)
{
    int error = 0;
    const QByteArray path = QFile::encodeName(resolveLinks(target, &error));
    if (path.isEmpty())
        return error;
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folderPath = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    *name = path.mid(slash + 1);
    if (folderPathOut)
        *folderPathOut = folderPath;
    // Everything after is relative to the folder, so that only the name counts against the
    // limits on names and paths, never the folder's path as well.
    *folder = ::open(folderPath.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (*folder < 0)
        return errno == ENOENT ? PathNotFound : errno;
    // Replacing the file would get round its permission bits otherwise.
    if (::faccessat(*folder, name->constData(), W_OK, 0) != 0 && errno != ENOENT)
        return errno;
    return 0;
}

} // namespace

int saveRefusal(const QString& target)
{
    int folder = -1;
    QByteArray name;
    int error = placeTarget(target, &folder, &name);
    // The new content is made in the folder before it takes the target's place.
    if (error == 0 && ::faccessat(folder, ".", W_OK | X_OK, 0) != 0)
        error = errno;
    if (folder >= 0)
        ::close(folder);
    return error;
}

bool SaveFile::open(const QString& target)
{
    discard();
    QByteArray folderPath;
    if (const int error = placeTarget(target, &m_folder, &m_name, &folderPath))
        return fail(error);
    removeStaleOnce(m_folder, folderPath);
#ifdef O_TMPFILE
    m_fd = ::openat(m_folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (m_fd >= 0) {
        // Locked before it has a name, so that no other run ever finds it named and free.
        m_lock = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
        if (m_lock >= 0)
            ::flock(m_lock, LOCK_EX | LOCK_NB);
        return true;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return fail(errno);
#endif
    // The file system has no unnamed files: a named one, removed on failure.
    for (int tries = 0; tries < 100; ++tries) {
        const QByteArray name = temporaryName();
        m_fd = ::openat(m_folder, name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (m_fd < 0) {
            if (errno != EEXIST)
                break;
            continue;
        }
        m_lock = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
        if (m_lock < 0) {
            const int error = errno;
            ::unlinkat(m_folder, name.constData(), 0);
            return fail(error);
        }
        // Another run that removes stale files may have found this one before it was locked:
        // then it is that run's to remove, and another name is tried.
        // Where the file system has no locks, no run can tell it stale either.
        struct stat mine, atName;
        const bool locked = ::flock(m_lock, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
        if (locked && ::fstat(m_fd, &mine) == 0 &&
            ::fstatat(m_folder, name.constData(), &atName, AT_SYMLINK_NOFOLLOW) == 0 &&
            mine.st_dev == atName.st_dev && mine.st_ino == atName.st_ino) {
            m_temporary = name;
            return true;
        }
        ::close(m_fd);
        ::close(m_lock);
        m_fd = m_lock = -1;
        errno = EEXIST;
    }
    return fail(errno);
}

bool SaveFile::keepAttributes(int source)
{
    // The target as the rename will find it: its links were resolved at opening.
    const int old = openForLockOrAttributes(m_folder, m_name.constData());
    if (old < 0 && errno != ENOENT) {
        m_error = QStringLiteral("Cannot keep the file's access rules: ") + describeError(errno);
        return false;
    }
    QByteArray failedName;
    const int error = copyAttributes(old >= 0 ? old : source, m_fd, &failedName);
    if (old >= 0)
        ::close(old);
    if (error == 0)
        return true;
    // Not knowing the attributes is not knowing whether there was an ACL.
    m_error = (failedName.isEmpty() || isAccessRule(failedName)
                   ? QStringLiteral("Cannot keep the file's access rules: ")
                   : QStringLiteral("Cannot keep the file's extended attributes: ")) +
              describeError(error);
    return false;
}

bool SaveFile::write(const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : ENOSPC);
        data += n;
        size -= n;
    }
    return true;
}

bool SaveFile::sync()
{
    // Only a file system that can't sync at all is let off.
    if (::fdatasync(m_fd) != 0 && errno != EINVAL && errno != ENOTSUP && errno != ENOSYS)
        return fail(errno);
    return true;
}

bool SaveFile::replaceTarget()
{
    // An unnamed file gets a name first: a rename replaces the target in one step, linking
    // to its name can't.
    if (m_temporary.isEmpty()) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
        for (int tries = 0; m_temporary.isEmpty(); ++tries) {
            const QByteArray name = temporaryName();
            if (::linkat(AT_FDCWD, self.constData(), m_folder, name.constData(), AT_SYMLINK_FOLLOW) == 0)
                m_temporary = name;
            else if (errno != EEXIST || tries == 100)
                return fail(errno);
        }
    }
    const int fd = m_fd;
    m_fd = -1;
    // Not retried on EINTR: the descriptor is gone either way. The lock stays with m_lock
    // until the rename is done.
    if (::close(fd) != 0)
        return fail(errno);
    if (::renameat(m_folder, m_temporary.constData(), m_folder, m_name.constData()) != 0)
        return fail(errno);
    m_temporary.clear();
    discard();
    return true;
}

void SaveFile::discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // Removed while still locked: no other run takes it for a stale one meanwhile.
    if (!m_temporary.isEmpty())
        ::unlinkat(m_folder, m_temporary.constData(), 0);
    m_temporary.clear();
    if (m_lock >= 0)
        ::close(m_lock);
    m_lock = -1;
    if (m_folder >= 0)
        ::close(m_folder);
    m_folder = -1;
}

FileIdentity identityOf(const QString& path)
{
    FileIdentity id;
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        if (errno != ENOENT)
            id.error = errno;
        return id;
    }
    id.exists = true;
    id.regular = S_ISREG(st.st_mode);
    id.folder = S_ISDIR(st.st_mode);
    id.mode = st.st_mode & 07777;
    id.owner = st.st_uid;
    id.group = st.st_gid;
    return id;
}

void applyIdentity(int fd, const FileIdentity& identity)
{
    if (!identity.exists || fd < 0)
        return;
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return;
    if (st.st_uid != identity.owner || st.st_gid != identity.group)
        (void)!::fchown(fd, identity.owner, identity.group);
    // Set-id bits are not carried over to new content.
    const mode_t mode = identity.mode & 0777;
    if ((st.st_mode & 07777) != mode)
        ::fchmod(fd, mode);
}

void startWriteback(int fd, qint64 offset, qint64 length)
{
#ifdef Q_OS_LINUX
    if (fd >= 0 && length > 0)
        ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(fd);
    Q_UNUSED(offset);
    Q_UNUSED(length);
#endif
}

void preallocate(int fd, qint64 length)
{
#ifdef Q_OS_LINUX
    struct statvfs fs;
    if (fd < 0 || length <= 0 || ::fstatvfs(fd, &fs) != 0)
        return;
    // Reserving the whole input for an output that may come out smaller must not fill a disk
    // other programs are writing to.
    if (qint64(fs.f_bavail) * qint64(fs.f_frsize) / 2 < length)
        return;
    (void)::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(length));
#else
    Q_UNUSED(fd);
    Q_UNUSED(length);
#endif
}

void releasePreallocated(int fd, qint64 size)
{
#ifdef Q_OS_LINUX
    // Cutting a file to its own size frees the blocks reserved past its end. When that fails
    // the blocks merely stay reserved: the content is whole either way.
    if (fd >= 0 && ::ftruncate(fd, off_t(size)) != 0)
        return;
#else
    Q_UNUSED(fd);
    Q_UNUSED(size);
#endif
}

} // namespace cindral::platform
