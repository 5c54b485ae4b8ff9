#include "PlatformKeep.h"

#include "PlatformFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cindral::platform {

namespace {

QByteArray local(const QString& path)
{
    return QFile::encodeName(path);
}

class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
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

void applyStat(int fd, const struct stat& st)
{
    ::fchmod(fd, st.st_mode & 07777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(fd, times);
}

} // namespace

FileStamp stampOf(const QString& path)
{
    FileStamp stamp;
    struct stat st;
    if (::stat(local(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return stamp;
    stamp.size = st.st_size;
    stamp.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

int hardLink(const QString& existing, const QString& newPath)
{
    // A symbolic link is followed: what a run replaces is the file it points to.
    if (::linkat(AT_FDCWD, local(existing).constData(), AT_FDCWD, local(newPath).constData(),
                 AT_SYMLINK_FOLLOW) == 0)
        return 0;
    return errno;
}

QString copyWithTimes(const QString& from, const QString& to)
{
    Fd in(::open(local(from).constData(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0)
        return describeError(errno);
    const QByteArray target = local(to);
    Fd out(::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0)
        return describeError(errno);
    constexpr qint64 Chunk = 1 << 20;
    std::unique_ptr<char[]> buffer(new char[Chunk]);
    int failure = 0;
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer.get(), Chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (n > 0 && !writeAll(out.get(), buffer.get(), n))) {
            failure = errno;
            break;
        }
        if (n == 0)
            break;
    }
    if (!failure) {
        applyStat(out.get(), st);
        if (::close(out.release()) != 0)
            failure = errno;
    }
    if (failure) {
        ::unlink(target.constData());
        return describeError(failure);
    }
    return QString();
}

void applyModeAndTimes(int fd, const QString& from)
{
    struct stat st;
    if (fd >= 0 && ::stat(local(from).constData(), &st) == 0)
        applyStat(fd, st);
}

int renameOver(const QString& from, const QString& to)
{
    return ::rename(local(from).constData(), local(to).constData()) == 0 ? 0 : errno;
}

int removeFile(const QString& path)
{
    return ::unlink(local(path).constData()) == 0 ? 0 : errno;
}

int removeFolder(const QString& path)
{
    return ::rmdir(local(path).constData()) == 0 ? 0 : errno;
}

} // namespace cindral::platform
