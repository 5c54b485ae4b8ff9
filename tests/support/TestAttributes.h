#pragma once

#include <QFile>
#include <QString>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <map>
#include <string>
#include <sys/xattr.h>
#include <unistd.h>

// POSIX ACLs and extended attributes for the tests, through the system calls alone.
namespace cindral::test {

using Attributes = std::map<std::string, std::string>;

// Every attribute of an open file but the SELinux label, which the system gives each file.
inline Attributes attributesOf(int fd)
{
    Attributes all;
    char names[65536];
    const ssize_t n = ::flistxattr(fd, names, sizeof names);
    for (ssize_t at = 0; at < n; at += ssize_t(std::strlen(names + at)) + 1) {
        const std::string name = names + at;
        if (name == "security.selinux")
            continue;
        std::string value(65536, '\0');
        const ssize_t size = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        value.resize(size_t(std::max<ssize_t>(size, 0)));
        all[name] = value;
    }
    return all;
}

inline Attributes attributesOf(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {{"<unreadable>", ""}};
    Attributes all = attributesOf(fd);
    ::close(fd);
    return all;
}

inline bool setAttribute(int fd, const std::string& name, const std::string& value)
{
    return ::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) == 0;
}

inline bool setAttributes(const QString& path, const Attributes& attributes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    bool ok = fd >= 0;
    for (const auto& [name, value] : attributes)
        ok = ok && setAttribute(fd, name, value);
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// An access ACL in the kernel's attribute form: entries of tag, permissions and id, in order.
struct AclEntry
{
    quint16 tag;
    quint16 perm;
    quint32 id;
};
inline std::string aclValue(std::initializer_list<AclEntry> entries)
{
    std::string value(4, '\0');
    const quint32 version = 2;
    std::memcpy(value.data(), &version, 4);
    for (const AclEntry& e : entries)
        value.append(reinterpret_cast<const char*>(&e), sizeof e);
    return value;
}
constexpr quint16 AclUserObj = 0x01, AclUser = 0x02, AclGroupObj = 0x04, AclMask = 0x10, AclOther = 0x20;
constexpr quint32 AclNoId = 0xFFFFFFFF;
constexpr char AccessAclName[] = "system.posix_acl_access";

// user::rw- user:daemon:rw- group::r-- mask::rw- other::---: the mode reads 0660, so without
// the ACL the group would gain write access and daemon lose its own.
inline const std::string& daemonMayWrite()
{
    static const std::string acl = aclValue({{AclUserObj, 6, AclNoId}, {AclUser, 6, 1},
                                             {AclGroupObj, 4, AclNoId}, {AclMask, 6, AclNoId},
                                             {AclOther, 0, AclNoId}});
    return acl;
}
// user::rw- user:bin:r-- group::r-- mask::r-- other::r--
inline const std::string& othersMayRead()
{
    static const std::string acl = aclValue({{AclUserObj, 6, AclNoId}, {AclUser, 4, 2},
                                             {AclGroupObj, 4, AclNoId}, {AclMask, 4, AclNoId},
                                             {AclOther, 4, AclNoId}});
    return acl;
}

// Why the file system of `folder` can't hold user attributes and ACLs; empty when it can.
inline std::string attributesRefused(const QString& folder)
{
    const QByteArray probe = QFile::encodeName(folder + "/.attribute-probe");
    const int fd = ::open(probe.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::strerror(errno);
    std::string why;
    if (!setAttribute(fd, "user.probe", "1") || !setAttribute(fd, AccessAclName, othersMayRead()))
        why = std::string("the file system of ") + probe.constData() + " holds no user attributes or ACLs: " +
              std::strerror(errno);
    ::close(fd);
    ::unlink(probe.constData());
    return why;
}

} // namespace cindral::test
