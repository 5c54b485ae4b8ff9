#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QString>

#include <system_error>
#include <vector>

// The one place that talks to the file system for the folder services. Names come back as the
// bytes stored on disk and decoded, so callers can tell names that don't survive the round trip.
namespace cindral {

enum class FolderEntryType {
    Folder, // a real folder, never a link to one
    Link,   // a symbolic link, not followed
    File,   // anything else: regular files, pipes, devices
};

enum class PathType { Missing, Folder, File };

// Where a file's content lives: every name of one file (its links, its hard links) gives the
// same. Not valid when it couldn't be read.
struct NodeId
{
    quint64 device = 0;
    quint64 inode = 0;
    bool valid = false;
    bool operator==(const NodeId& other) const = default;
};

inline size_t qHash(const NodeId& id, size_t seed = 0)
{
    return qHashMulti(seed, id.device, id.inode, id.valid);
}

struct FolderEntry
{
    QByteArray localName;
    QString name;
    FolderEntryType type;
    // Only when asked to identify, for folders and links: what the name leads to, links
    // followed, and its node. `target` is Missing when that couldn't be read, `error` says why.
    PathType target = PathType::Missing;
    NodeId node = {};
    std::error_code error = {};
};

// The entries of one folder in the system's listing order, "." and ".." left out. The type is
// the one the listing gives; only entries of unknown type cost a stat. An entry that vanishes
// before its type is read is left out. With `identify`, folders and links cost a stat for their
// target and node, and an entry whose type can't be read for another reason counts as a file.
// Returns the error that stopped the listing, if any; the entries read before it stay in `entries`.
std::error_code ReadFolderEntries(const QString& folder, std::vector<FolderEntry>& entries,
                                  bool identify = false);

// The node a path names, links followed; not valid when it can't be read.
NodeId IdentifyLocalPath(const QByteArray& localPath);

// The absolute path with every link resolved; empty when it can't be resolved.
QByteArray ResolveLocalPath(const QByteArray& localPath);

// What a path names, links followed. `error` tells why a path counts as missing.
PathType ProbePath(const QString& path, std::error_code& error);
PathType ProbeLocalPath(const QByteArray& localPath, std::error_code& error);

// Denied, vanished or not a folder: the walk drops such a folder without a report.
bool IsUnlistable(const std::error_code& error);

} // namespace cindral
