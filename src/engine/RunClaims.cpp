#include "RunClaims.h"

#include <QDir>
#include <QFile>

#include <climits>
#include <cstdlib>

#include <sys/stat.h>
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

} // namespace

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
        id.node = QStringLiteral("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
    return id;
}

void RunClaims::addPending(const QString& input)
{
    const PathIdentity id = IdentifyPath(input);
    std::lock_guard lock(m_mutex);
    Pending& entry = m_pending[id.path];
    if (entry.count++ == 0)
        entry.node = id.node;
    if (!entry.node.isEmpty())
        ++m_pendingNodes[entry.node];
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
                         (!c.output.node.isEmpty() && m_pendingNodes.contains(c.output.node));
    if (waiting && !outputIsInput) {
        c.refused = true;
        return c;
    }
    auto written = m_written.constFind(c.output.path);
    if (written == m_written.constEnd() && !c.output.node.isEmpty()) {
        const auto byNode = m_writtenNodes.constFind(c.output.node);
        if (byNode != m_writtenNodes.constEnd())
            written = m_written.constFind(byNode.value());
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
}

} // namespace cindral
