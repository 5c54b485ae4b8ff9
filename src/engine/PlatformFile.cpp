#include "PlatformFile.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cindral::platform {

namespace {

// The view this thread is reading, for the bus-error handler. Initial-exec TLS needs no
// allocation, so the handler may read it.
thread_local InputFile::ViewRange* tCurrentView __attribute__((tls_model("initial-exec"))) =
    nullptr;
struct sigaction gPreviousBusAction;

// A page of a view that the file no longer has is replaced by zeros and the view marked, so the
// reading finishes and the job reports the change. Any other bus error is left to what was there.
void onBusError(int signal, siginfo_t* info, void* context)
{
    InputFile::ViewRange* view = tCurrentView;
    char* at = static_cast<char*>(info->si_addr);
    if (view && at >= view->begin && at < view->end) {
        const long pageSize = ::sysconf(_SC_PAGESIZE);
        char* page = view->begin + ((at - view->begin) / pageSize) * pageSize;
        if (::mmap(page, size_t(view->end - page), PROT_READ,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            view->lost = 1;
            return;
        }
    }
    if ((gPreviousBusAction.sa_flags & SA_SIGINFO) && gPreviousBusAction.sa_sigaction) {
        gPreviousBusAction.sa_sigaction(signal, info, context);
    } else if (gPreviousBusAction.sa_handler != SIG_DFL &&
               gPreviousBusAction.sa_handler != SIG_IGN) {
        gPreviousBusAction.sa_handler(signal);
    } else {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }
}

void installBusErrorHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action = {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &gPreviousBusAction);
    });
}

} // namespace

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
    unview();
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
    return seek(0);
}

bool InputFile::seek(qint64 offset)
{
    if (m_fd < 0 || offset < 0) {
        m_error = describeError(EINVAL);
        return false;
    }
    m_position = offset;
    return true;
}

qint64 InputFile::currentSize() const
{
    struct stat st;
    return ::fstat(m_fd, &st) == 0 ? qint64(st.st_size) : -1;
}

const char* InputFile::view(qint64 offset, qint64 length)
{
    unview();
    if (m_fd < 0 || length <= 0 || offset % ViewAlignment != 0)
        return nullptr;
    installBusErrorHandler();
    // Populated at once: one call maps every page already in the cache.
    void* at = ::mmap(nullptr, size_t(length), PROT_READ, MAP_PRIVATE | MAP_POPULATE, m_fd,
                      off_t(offset));
    if (at == MAP_FAILED)
        return nullptr;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    m_viewLength = size_t((length + pageSize - 1) / pageSize * pageSize);
    m_view.begin = static_cast<char*>(at);
    m_view.end = m_view.begin + m_viewLength;
    tCurrentView = &m_view;
    return m_view.begin;
}

bool InputFile::viewsHeld(qint64 end)
{
    if (!viewLostPages() && currentSize() >= end)
        return true;
    m_error = QStringLiteral("File changed while being read");
    return false;
}

void InputFile::unview()
{
    if (!m_view.begin)
        return;
    if (tCurrentView == &m_view)
        tCurrentView = nullptr;
    ::munmap(m_view.begin, m_viewLength);
    m_view.begin = m_view.end = nullptr;
    m_viewLength = 0;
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

} // namespace cindral::platform
