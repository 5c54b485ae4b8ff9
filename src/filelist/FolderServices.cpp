#include "FolderServices.h"

#include "FolderEntries.h"
#include "FolderPattern.h"
#include "PathHelpers.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <deque>

namespace cindral {

namespace {

// Step lines of the walk, as its error report names them.
constexpr int kLineProbeFolder = 108;
constexpr int kLineWalkFolder = 118;
constexpr int kLineMergeFolder = 154;

bool isCancelled(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

void report(const WalkErrorSink& onError, int line, const std::error_code& error,
            const QString& folder)
{
    if (onError)
        onError({line, QString::fromLocal8Bit(error.message()) + QLatin1String(": ") + folder});
}

struct SortedName
{
    QString key;
    const FolderEntry* entry;
};

// Name order ignoring case; equal keys fall back to the bytes so the order never depends on
// the order the file system happened to list them in.
void sortByName(std::vector<const FolderEntry*>& entries)
{
    std::vector<SortedName> names;
    names.reserve(entries.size());
    for (const FolderEntry* entry : entries)
        names.push_back({entry->name.toCaseFolded(), entry});
    std::sort(names.begin(), names.end(), [](const SortedName& a, const SortedName& b) {
        if (a.key != b.key)
            return a.key < b.key;
        return a.entry->localName < b.entry->localName;
    });
    for (size_t i = 0; i < names.size(); ++i)
        entries[i] = names[i].entry;
}

QStringList sortedNames(std::vector<const FolderEntry*> entries)
{
    sortByName(entries);
    QStringList out;
    out.reserve(qsizetype(entries.size()));
    for (const FolderEntry* entry : entries)
        out.append(entry->name);
    return out;
}

QString withSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The subfolders the walk may enter, in name order. Links are never entered: a link to a
// parent would make the walk endless.
QStringList walkableSubfolders(const std::vector<FolderEntry>& entries)
{
    std::vector<const FolderEntry*> kept;
    for (const FolderEntry& entry : entries) {
        if (entry.type != FolderEntryType::Folder || HasBadCharacters(entry.name) ||
            !NameRoundTrips(entry.localName) || entry.name == QLatin1String(".") ||
            entry.name == QLatin1String(".."))
            continue;
        kept.push_back(&entry);
    }
    return sortedNames(kept);
}

// Files of one folder that match the pattern and are there, using the listing's own types:
// only links cost a stat.
QStringList matchingFiles(const QString& folder, const FolderPattern& pattern)
{
    std::vector<FolderEntry> entries;
    ReadFolderEntries(folder, entries);
    const QByteArray localFolder = QFile::encodeName(withSlash(folder));
    std::vector<const FolderEntry*> kept;
    for (const FolderEntry& entry : entries) {
        if (entry.type == FolderEntryType::Folder || !NameRoundTrips(entry.localName) ||
            !pattern.matches(entry.name))
            continue;
        if (entry.type == FolderEntryType::Link) {
            std::error_code error;
            if (ProbeLocalPath(localFolder + entry.localName, error) != PathType::File)
                continue;
        }
        kept.push_back(&entry);
    }
    return sortedNames(kept);
}

bool leftOutByName(const QByteArray& localName, bool hidden)
{
    return localName.startsWith('~') || (!hidden && localName.startsWith('.'));
}

// An entry's path with every link resolved, found from its folder's; empty when that is unknown.
QByteArray resolvedPath(const QByteArray& resolvedFolder, const FolderEntry& entry,
                        const QByteArray& localPath)
{
    if (resolvedFolder.isEmpty())
        return {};
    if (entry.type == FolderEntryType::Link)
        return ResolveLocalPath(localPath);
    return resolvedFolder + (resolvedFolder.endsWith('/') ? "" : "/") + entry.localName;
}

bool leadsNowhere(const std::error_code& error)
{
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

} // namespace

bool FileIsPresent(const QString& path)
{
    std::error_code error;
    return ProbePath(path, error) == PathType::File;
}

bool HasBadCharacters(const QString& name)
{
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 32 || (u >= 127 && u <= 159) || u == u'?' || u == 0xFFFD)
            return true;
    }
    return false;
}

bool NameMatchesPattern(const QString& name, const QString& pattern)
{
    return FolderPattern(pattern).matches(name);
}

QStringList ListFilesInFolder(const QString& folder, const QString& pattern)
{
    return matchingFiles(folder, FolderPattern(pattern));
}

void GetSubDirectories2016(QStringList& folders, bool recurse, const WalkErrorSink& onError,
                           const std::atomic<bool>* cancel)
{
    QStringList found;
    for (qsizetype i = 0; i < folders.size();) {
        if (isCancelled(cancel))
            return;
        const QString folder = folders.at(i);
        std::error_code error;
        if (ProbePath(folder, error) != PathType::Folder) {
            if (error && !IsUnlistable(error))
                report(onError, kLineProbeFolder, error, folder);
            ++i;
            continue;
        }
        std::vector<FolderEntry> entries;
        error = ReadFolderEntries(folder, entries);
        // Subfolders read before a failure are kept, as far as the listing got.
        for (const QString& name : walkableSubfolders(entries))
            found.append(folder + name + QLatin1Char('/'));
        if (error && IsUnlistable(error)) {
            folders.removeAt(i);
            continue;
        }
        if (error)
            report(onError, kLineWalkFolder, error, folder);
        ++i;
    }

    if (recurse && !found.isEmpty())
        GetSubDirectories2016(found, true, onError, cancel);

    for (const QString& folder : std::as_const(found)) {
        if (isCancelled(cancel))
            return;
        std::error_code error;
        if (ProbePath(folder, error) == PathType::Folder) {
            folders.append(folder);
        } else if (error && !IsUnlistable(error)) {
            // Kept like any entry the walk couldn't enter; the deeper call has said why.
            if (!recurse)
                report(onError, kLineMergeFolder, error, folder);
            folders.append(folder);
        }
    }
}

void ListTreeFiles(const QString& rootFolder, const QString& extension,
                   const std::function<void(const QStringList& folderFiles)>& onFolderFiles,
                   const WalkErrorSink& onError, const std::atomic<bool>* cancel)
{
    // An empty root would otherwise become "/" and list the whole system.
    if (rootFolder.isEmpty())
        return;
    QStringList folders{rootFolder + QLatin1Char('/')};
    GetSubDirectories2016(folders, true, onError, cancel);

    const FolderPattern pattern(QLatin1String("*.") + extension);
    for (QString folder : std::as_const(folders)) {
        if (isCancelled(cancel))
            return;
        folder.chop(1);
        QStringList paths;
        for (const QString& name : matchingFiles(folder, pattern)) {
            if (name.startsWith(QLatin1Char('~')) || name.startsWith(QLatin1Char('.')))
                continue;
            paths.append(CollapseDoubleBackslashes(folder + QLatin1Char('/') + name));
        }
        onFolderFiles(paths);
    }
}

void WalkTreeForRun(const QString& root, const RunWalkRules& rules,
                    const std::function<void(const QString& path)>& onFile,
                    const std::function<void(const WalkGap& gap)>& onGap)
{
    if (root.isEmpty())
        return;
    struct Folder
    {
        QString path;        // as the walk names it, with a trailing '/'
        QByteArray resolved; // links resolved, empty when unknown
    };
    const QString top = CollapseDoubleBackslashes(root + QLatin1Char('/'));
    const NodeId outputFolder = rules.outputFolder.isEmpty()
                                    ? NodeId()
                                    : IdentifyLocalPath(QFile::encodeName(rules.outputFolder));
    // Folders by node, so that a bind mount can't bring a folder, or a loop, twice. Files by
    // their resolved path: a link to a file the walk takes elsewhere would clean it twice, while
    // hard links are names of their own that a replacement gives each its own file.
    QSet<NodeId> folders{IdentifyLocalPath(QFile::encodeName(top))};
    QSet<QByteArray> files;
    std::deque<Folder> queue{{top, ResolveLocalPath(QFile::encodeName(top))}};
    while (!queue.empty()) {
        const Folder folder = queue.front();
        queue.pop_front();
        const QByteArray localFolder = QFile::encodeName(folder.path);
        std::vector<FolderEntry> entries;
        if (const std::error_code error = ReadFolderEntries(folder.path, entries, true))
            onGap({localFolder.size() > 1 ? localFolder.chopped(1) : localFolder, error});

        std::vector<const FolderEntry*> kept;
        for (const FolderEntry& entry : entries) {
            if (!leftOutByName(entry.localName, rules.hidden))
                kept.push_back(&entry);
        }
        sortByName(kept);
        for (const FolderEntry* entry : kept) {
            const QByteArray localPath = localFolder + entry->localName;
            if (!NameRoundTrips(entry->localName)) {
                onGap({localPath, {}});
                continue;
            }
            if (entry->type == FolderEntryType::Folder) {
                if (entry->node.valid) {
                    if (entry->node == outputFolder || folders.contains(entry->node))
                        continue;
                    folders.insert(entry->node);
                }
                queue.push_back({folder.path + entry->name + QLatin1Char('/'),
                                 resolvedPath(folder.resolved, *entry, localPath)});
                continue;
            }
            if (entry->type == FolderEntryType::Link) {
                if (entry->target == PathType::Folder ||
                    (entry->target == PathType::Missing && leadsNowhere(entry->error)))
                    continue;
                if (entry->target == PathType::Missing) {
                    onGap({localPath, entry->error});
                    continue;
                }
            }
            // A file whose path can't be resolved is taken: reading it says what is wrong.
            const QByteArray resolved = resolvedPath(folder.resolved, *entry, localPath);
            if (!resolved.isEmpty()) {
                if (files.contains(resolved))
                    continue;
                files.insert(resolved);
            }
            onFile(folder.path + entry->name);
        }
    }
}

} // namespace cindral
