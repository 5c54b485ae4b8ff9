// Preloaded into cindral-cli by its tests, to make the file system fail in ways a real one
// can't be made to on demand. CINDRAL_WRITE_FAULTS lists the faults:
//   sync   fsync and fdatasync fail with EIO, as on a failing device or a full network quota;
//   named  no unnamed temporary files (O_TMPFILE), as on file systems that lack them.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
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
}
