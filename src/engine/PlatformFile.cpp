#include "PlatformFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace cindral::platform {

QString describeError(int errorNumber)
{
    switch (errorNumber) {
    case ENOENT: return QStringLiteral("File not found");
    case ENOTDIR: return QStringLiteral("Path not found");
    case EACCES:
    case EPERM:
    case EROFS: return QStringLiteral("Permission denied");
    case ENOSPC:
    case EDQUOT: return QStringLiteral("Disk full");
    case EISDIR: return QStringLiteral("Is a folder");
    default: return QString::fromLocal8Bit(std::strerror(errorNumber));
    }
}

InputFile::~InputFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool InputFile::open(const QString& path)
{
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
    m_size = st.st_size;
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
    m_size = other.m_size;
    m_position = 0;
    return true;
}

qint64 InputFile::read(char* buffer, qint64 size)
{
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

bool InputFile::readWhole()
{
    if (m_position >= m_size)
        return true;
    m_error = QStringLiteral("File changed while being read");
    return false;
}

FileIdentity identityOf(const QString& path)
{
    FileIdentity id;
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return id;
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
