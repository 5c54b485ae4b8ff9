#include "PlatformAttributes.h"

#include <cerrno>
#include <sys/xattr.h>

namespace cindral::platform {

namespace {

constexpr char AccessAcl[] = "system.posix_acl_access";
constexpr char DefaultAcl[] = "system.posix_acl_default";

bool unsupported(int errorNumber)
{
    return errorNumber == ENOTSUP || errorNumber == ENOSYS;
}

// Attributes that belong to the system's security policy (SELinux labels, capabilities) or to
// root: where the process may not set them, the new file keeps what the system gave it.
bool privileged(const QByteArray& name)
{
    return name.startsWith("security.") || name.startsWith("trusted.");
}

// A call that fills a buffer of unknown size: asked for the size first, retried while the
// attribute grows in between.
template<typename Call>
int fetch(QByteArray* out, Call call)
{
    for (int tries = 0; tries < 8; ++tries) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0)
            return errno;
        out->resize(size);
        if (size == 0)
            return 0;
        const ssize_t n = call(out->data(), size_t(size));
        if (n >= 0) {
            out->resize(n);
            return 0;
        }
        if (errno != ERANGE)
            return errno;
    }
    return ERANGE;
}

} // namespace

bool isAccessRule(const QByteArray& name)
{
    return name == AccessAcl || name == DefaultAcl;
}

int copyAttributes(int from, int to, QByteArray* failedName)
{
    const auto failed = [failedName](const QByteArray& name, int errorNumber) {
        if (failedName)
            *failedName = name;
        return errorNumber;
    };
    QByteArray list;
    if (const int error = fetch(&list, [from](char* buffer, size_t size) {
            return ::flistxattr(from, buffer, size);
        })) {
        return unsupported(error) ? 0 : failed(QByteArray(), error);
    }
    bool hasAccessAcl = false;
    bool hasDefaultAcl = false;
    for (qsizetype at = 0; at < list.size();) {
        const QByteArray name(list.constData() + at);
        at += name.size() + 1;
        if (name.isEmpty())
            continue;
        QByteArray value;
        int error = fetch(&value, [from, &name](char* buffer, size_t size) {
            return ::fgetxattr(from, name.constData(), buffer, size);
        });
        if (error == ENODATA)
            continue; // removed since it was listed
        if (error == 0 && ::fsetxattr(to, name.constData(), value.constData(), size_t(value.size()), 0) != 0)
            error = errno;
        if (error == 0) {
            hasAccessAcl |= name == AccessAcl;
            hasDefaultAcl |= name == DefaultAcl;
            continue;
        }
        if (unsupported(error))
            continue;
        if (privileged(name) && (error == EPERM || error == EACCES))
            continue;
        return failed(name, error);
    }
    // A folder's default ACL gives a new file in it an ACL of its own; left there, it would
    // allow what the original's permissions did not. Looked for first: a removal of nothing
    // still costs a journal entry on some file systems.
    if (hasAccessAcl && hasDefaultAcl)
        return 0;
    QByteArray present;
    if (const int error = fetch(&present, [to](char* buffer, size_t size) {
            return ::flistxattr(to, buffer, size);
        })) {
        return unsupported(error) ? 0 : failed(QByteArray(), error);
    }
    for (qsizetype at = 0; at < present.size();) {
        const QByteArray name(present.constData() + at);
        at += name.size() + 1;
        if (!isAccessRule(name) || (name == AccessAcl ? hasAccessAcl : hasDefaultAcl))
            continue;
        // Only folders have a default ACL; a file refuses even its removal on some kernels.
        if (::fremovexattr(to, name.constData()) != 0 && errno != ENODATA && !unsupported(errno) &&
            !(name == DefaultAcl && errno == EACCES))
            return failed(name, errno);
    }
    return 0;
}

} // namespace cindral::platform
