// Preloaded into cindral-cli by its undo tests, to stop it at a chosen point of keeping a run's
// record. CINDRAL_RECORD_FAULT is "POINT:N" or "POINT:N:SIGNAL" (SIGKILL when not given):
//   start    before the run's record is made (its journal opened);
//   intent   before the Nth record line that announces a replacement is written;
//   rename   before the Nth new file gets the name it is renamed from (between the record's
//            line and the rename: no temporary file is left);
//   named    before the Nth rename of a new file (".cindral-...") over its target, its
//            temporary name given;
//   renamed  right after the Nth such rename;
//   record   before the record of the run is closed (the journal renamed);
//   fail     the Nth rename of a new file fails with EIO instead (no signal).
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct Fault
{
    char point[16] = {};
    int nth = 0;
    int signal = SIGKILL;
};

const Fault& fault()
{
    static const Fault f = [] {
        Fault f;
        if (const char* text = std::getenv("CINDRAL_RECORD_FAULT"))
            std::sscanf(text, "%15[a-z]:%d:%d", f.point, &f.nth, &f.signal);
        return f;
    }();
    return f;
}

std::atomic<int> counts[2];

// Whether this is the Nth event of `point`, counted from 1 across threads.
bool hits(const char* point, int counter)
{
    return std::strcmp(fault().point, point) == 0 && counts[counter].fetch_add(1) + 1 == fault().nth;
}

bool isJournal(int fd)
{
    char link[64];
    char path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 8)
        return false;
    path[n] = 0;
    return std::strcmp(path + n - 8, "/journal") == 0;
}

template <typename Fn> Fn next(const char* name)
{
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

bool newFile(const char* name)
{
    return std::strncmp(name, ".cindral-", 9) == 0;
}

} // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t size)
{
    const char first = size > 0 ? *static_cast<const char*>(data) : 0;
    if (std::strchr("KCNS", first) && std::strcmp(fault().point, "intent") == 0 && isJournal(fd) &&
        hits("intent", 0))
        ::raise(fault().signal);
    return next<ssize_t (*)(int, const void*, size_t)>("write")(fd, data, size);
}

int openat(int folder, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, int) : 0;
    va_end(args);
    if ((flags & O_CREAT) && std::strcmp(path, "journal") == 0 && hits("start", 0))
        ::raise(fault().signal);
    return next<int (*)(int, const char*, int, ...)>("openat")(folder, path, flags, mode);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    if (std::strncmp(from, "/proc/self/fd/", 14) == 0 && newFile(to) && hits("rename", 1))
        ::raise(fault().signal);
    return next<int (*)(int, const char*, int, const char*, int)>("linkat")(fromFolder, from,
                                                                          toFolder, to, flags);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    if (std::strcmp(from, "journal") == 0 && std::strcmp(to, "record") == 0 && hits("record", 0))
        ::raise(fault().signal);
    if (!newFile(from))
        return real(fromFolder, from, toFolder, to);
    if (hits("fail", 1)) {
        errno = EIO;
        return -1;
    }
    if (hits("named", 1))
        ::raise(fault().signal);
    const int result = real(fromFolder, from, toFolder, to);
    if (hits("renamed", 1))
        ::raise(fault().signal);
    return result;
}
}
