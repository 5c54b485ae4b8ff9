#pragma once

#include <QByteArray>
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

struct FolderEntry
{
    QByteArray localName;
    QString name;
    FolderEntryType type;
};

// The entries of one folder in the system's listing order, "." and ".." left out. The type is
// the one the listing gives; only entries of unknown type cost a stat. An entry that vanishes
// before its type is read is left out. Returns the error that stopped the listing, if any; the
// entries read before it stay in `entries`.
std::error_code ReadFolderEntries(const QString& folder, std::vector<FolderEntry>& entries);

enum class PathType { Missing, Folder, File };

// What a path names, links followed. `error` tells why a path counts as missing.
PathType ProbePath(const QString& path, std::error_code& error);
PathType ProbeLocalPath(const QByteArray& localPath, std::error_code& error);

// Denied, vanished or not a folder: the walk drops such a folder without a report.
bool IsUnlistable(const std::error_code& error);

} // namespace cindral
