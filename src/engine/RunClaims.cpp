#include "RunClaims.h"

#include <QDir>
#include <QFile>

#include <climits>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace cindral {

namespace {

QByteArray realPath(const QByteArray& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.constData(), resolved) ? QByteArray(resolved) : QByteArray();
}

// The path with its folder resolved and, where the name is a link to a missing file, the link
// followed too: writing through a dangling link creates its target.
QByteArray resolvedPath(QByteArray path)
{
    for (int hop = 0; hop < 40; ++hop) { // the system's own limit on links in a row
        const QByteArray whole = realPath(path);
        if (!whole.isEmpty())
            return whole;
        const qsizetype slash = path.lastIndexOf('/');
        const QByteArray name = path.mid(slash + 1);
        if (slash < 0 || name.isEmpty() || name == "." || name == "..")
            break;
        QByteArray folder = realPath(slash == 0 ? QByteArray("/") : path.left(slash));
        if (folder.isEmpty())
            folder = QFile::encodeName(QDir::cleanPath(QFile::decodeName(path.left(slash))));
        const QByteArray candidate = folder == "/" ? "/" + name : folder + '/' + name;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(candidate.constData(), target, sizeof target);
        if (n <= 0 || n == ssize_t(sizeof target))
            return candidate;
        const QByteArray link(target, n);
        path = link.startsWith('/') ? link : folder + '/' + link;
    }
    return QFile::encodeName(QDir::cleanPath(QFile::decodeName(path)));
}

QString nodeOf(const struct stat& st)
{
    return QStringLiteral("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
}

// The name with the case of every ASCII letter turned, so that it differs from the name in
// each letter and no folder holds both but where a user made them so.
QByteArray caseTurned(const QByteArray& name)
{
    QByteArray turned = name;
    for (char& c : turned) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return turned;
}

// Asked of a file system that does not say: a name of the folder with its case turned is found
// where names are compared ignoring case. A folder without such a name can't tell: taken as
// ignoring case, so that two names are at worst refused as one.
bool probedIgnoresCase(const QByteArray& folder)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return true;
    bool ignores = true;
    for (int looked = 0; looked < 64; ++looked) {
        const dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        const QByteArray name(entry->d_name);
        const QByteArray turned = caseTurned(name);
        if (turned == name)
            continue;
        struct stat st;
        ignores = ::stat((folder + '/' + turned).constData(), &st) == 0;
        break;
    }
    ::closedir(dir);
    return ignores;
}

// Whether the file system of `folder` takes names that differ only in case as one name.
bool ignoresCase(const QByteArray& folder, const struct statfs& fs)
{
    constexpr decltype(fs.f_type) HfsMagic = 0x4244;
    constexpr decltype(fs.f_type) HfsPlusMagic = 0x482b;
    switch (fs.f_type) {
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case HfsMagic:
    case HfsPlusMagic:
        return true;
    case EXT4_SUPER_MAGIC: // ext2 and ext3 too
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC: {
        // These ignore case in the folders that carry the flag for it.
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        const bool caseFolded = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL);
        ::close(fd);
        return caseFolded;
    }
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case RAMFS_MAGIC:
    case SQUASHFS_MAGIC:
        return false;
    default: // FUSE (a FAT or exFAT driver among others), network and other file systems
        return probedIgnoresCase(folder);
    }
}

// The folder a resolved path's name goes into and that name, as PathIdentity::slot says. A
// folder that does not exist yet is made inside the nearest one that does, on its file system.
QString slotOf(const QByteArray& resolved)
{
    QByteArray folder = resolved;
    QByteArray rest;
    while (folder.size() > 1) {
        const qsizetype slash = folder.lastIndexOf('/');
        if (slash < 0)
            return QString();
        const QByteArray name = folder.mid(slash + 1);
        rest = rest.isEmpty() ? name : name + '/' + rest;
        folder = slash == 0 ? QByteArray("/") : folder.left(slash);
        struct stat st;
        if (::stat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        // A file system that can't be asked is taken as ignoring case, as a probe that can't tell.
        struct statfs fs;
        const bool known = ::statfs(folder.constData(), &fs) == 0;
        if (known && !ignoresCase(folder, fs))
            return nodeOf(st) + QLatin1Char('/') + QFile::decodeName(rest);
        // A FUSE file system numbers a folder by the name it was looked up by, so that one
        // folder spelled in two cases has two numbers: named from the file system's top instead.
        while (known && fs.f_type == FUSE_SUPER_MAGIC && folder.size() > 1) {
            const qsizetype up = folder.lastIndexOf('/');
            const QByteArray parent = up <= 0 ? QByteArray("/") : folder.left(up);
            struct stat above;
            if (::stat(parent.constData(), &above) != 0 || above.st_dev != st.st_dev)
                break;
            rest = folder.mid(up + 1) + '/' + rest;
            folder = parent;
            st = above;
        }
        return nodeOf(st) + QLatin1Char('/') + QFile::decodeName(rest).toCaseFolded();
    }
    return QString();
}

} // namespace

QStringList PathIdentity::keys() const
{
    QStringList keys{QLatin1String("p:") + path};
    if (!node.isEmpty())
        keys.append(QLatin1String("n:") + node);
    if (!slot.isEmpty())
        keys.append(QLatin1String("s:") + slot);
    return keys;
}

PathIdentity IdentifyPath(const QString& path)
{
    QString absolute = path;
    if (!absolute.startsWith(QLatin1Char('/')))
        absolute = QDir::currentPath() + QLatin1Char('/') + absolute;
    const QByteArray resolved = resolvedPath(QFile::encodeName(absolute));
    PathIdentity id;
    id.path = QFile::decodeName(resolved);
    struct stat st;
    if (::stat(resolved.constData(), &st) == 0)
        id.node = nodeOf(st);
    id.slot = slotOf(resolved);
    return id;
}

void RunClaims::addPending(const QString& input)
{
    const PathIdentity id = IdentifyPath(input);
    std::lock_guard lock(m_mutex);
    Pending& entry = m_pending[id.path];
    if (entry.count++ == 0) {
        entry.node = id.node;
        entry.slot = id.slot;
    }
    if (!entry.node.isEmpty())
        ++m_pendingNodes[entry.node];
    if (!entry.slot.isEmpty())
        ++m_pendingSlots[entry.slot];
}

void RunClaims::removePending(const QString& input)
{
    const PathIdentity id = IdentifyPath(input);
    std::lock_guard lock(m_mutex);
    dropPending(id.path);
}

void RunClaims::dropPending(const QString& path)
{
    const auto it = m_pending.find(path);
    if (it == m_pending.end())
        return;
    if (!it->node.isEmpty()) {
        const auto node = m_pendingNodes.find(it->node);
        if (node != m_pendingNodes.end() && --node.value() == 0)
            m_pendingNodes.erase(node);
    }
    if (!it->slot.isEmpty()) {
        const auto slot = m_pendingSlots.find(it->slot);
        if (slot != m_pendingSlots.end() && --slot.value() == 0)
            m_pendingSlots.erase(slot);
    }
    if (--it->count == 0)
        m_pending.erase(it);
}

RunClaims::Claim RunClaims::claim(const QString& input, const QString& output)
{
    return claim(IdentifyPath(input), IdentifyPath(output));
}

RunClaims::Claim RunClaims::claim(const PathIdentity& input, const PathIdentity& output)
{
    Claim c{input, output, false};
    std::lock_guard lock(m_mutex);
    dropPending(c.input.path);

    // Whatever waits under the output's name is this very input listed again, or another file.
    const bool outputIsInput = c.output.sameFile(c.input);
    const bool waiting = m_pending.contains(c.output.path) ||
                         (!c.output.node.isEmpty() && m_pendingNodes.contains(c.output.node)) ||
                         (!c.output.slot.isEmpty() && m_pendingSlots.contains(c.output.slot));
    if (waiting && !outputIsInput) {
        c.refused = true;
        return c;
    }
    auto written = m_written.constFind(c.output.path);
    for (const auto& [key, byKey] : {std::pair{&c.output.node, &m_writtenNodes},
                                     std::pair{&c.output.slot, &m_writtenSlots}}) {
        if (written != m_written.constEnd() || key->isEmpty())
            continue;
        const auto found = byKey->constFind(*key);
        if (found != byKey->constEnd())
            written = m_written.constFind(found.value());
    }
    c.refused = written != m_written.constEnd() && !written->input.sameFile(c.input);
    return c;
}

void RunClaims::recordWritten(const Claim& claim)
{
    recordWritten(claim, IdentifyPath(claim.output.path));
}

void RunClaims::recordWritten(const Claim& claim, const PathIdentity& output)
{
    // A replaced file has a new inode: what names the old one must not match a later file that
    // happens to get it.
    const PathIdentity input = claim.output.sameFile(claim.input) ? output : claim.input;
    std::lock_guard lock(m_mutex);
    const QString& oldNode = claim.output.node;
    if (!oldNode.isEmpty() && oldNode != output.node) {
        m_writtenNodes.remove(oldNode);
        const auto pending = m_pending.find(claim.output.path);
        if (pending != m_pending.end() && pending->node == oldNode) {
            const auto node = m_pendingNodes.find(oldNode);
            if (node != m_pendingNodes.end() && (node.value() -= pending->count) <= 0)
                m_pendingNodes.erase(node);
            pending->node = output.node;
            if (!output.node.isEmpty())
                m_pendingNodes[output.node] += pending->count;
        }
    }
    m_written.insert(claim.output.path, {input, output.node});
    if (!output.node.isEmpty())
        m_writtenNodes.insert(output.node, claim.output.path);
    // Claimed before its folder was made, the output has a slot of its own from then on.
    for (const QString& slot : {claim.output.slot, output.slot}) {
        if (!slot.isEmpty())
            m_writtenSlots.insert(slot, claim.output.path);
    }
}

} // namespace cindral
