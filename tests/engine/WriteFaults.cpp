// Preloaded into cindral-cli by its tests, to make the file system fail in ways a real one
// can't be made to on demand. CINDRAL_WRITE_FAULTS lists the faults:
//   sync   fsync and fdatasync fail with EIO, as on a failing device or a full network quota;
//   named  no unnamed temporary files (O_TMPFILE), as on file systems that lack them;
//   acl    setting a POSIX ACL fails with EIO;
//   kill   the process is killed (SIGKILL) as it renames a temporary file over its target.
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

bool faulty(const char* fault)
{
    const char* faults = std::getenv("CINDRAL_WRITE_FAULTS");
    return faults && std::strstr(faults, fault);
}

template <typename Fn> Fn next(const char* name)
{
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

int openAt(const char* name, int folder, const char* path, int flags, va_list args)
{
    const int mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, int) : 0;
    if ((flags & O_TMPFILE) == O_TMPFILE && faulty("named")) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return next<int (*)(int, const char*, int, ...)>(name)(folder, path, flags, mode);
}

int failingSync(const char* name, int fd)
{
    if (faulty("sync")) {
        errno = EIO;
        return -1;
    }
    return next<int (*)(int)>(name)(fd);
}

} // namespace

extern "C" {

int openat(int folder, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = openAt("openat", folder, path, flags, args);
    va_end(args);
    return fd;
}

int openat64(int folder, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = openAt("openat64", folder, path, flags, args);
    va_end(args);
    return fd;
}

int fsync(int fd)
{
    return failingSync("fsync", fd);
}

int fdatasync(int fd)
{
    return failingSync("fdatasync", fd);
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags)
{
    if (faulty("acl") && std::strncmp(name, "system.posix_acl_", 17) == 0) {
        errno = EIO;
        return -1;
    }
    return next<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr")(fd, name, value, size, flags);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    if (faulty("kill") && std::strncmp(from, ".cindral-", 9) == 0)
        ::kill(::getpid(), SIGKILL);
    return next<int (*)(int, const char*, int, const char*)>("renameat")(fromFolder, from, toFolder, to);
}
}
