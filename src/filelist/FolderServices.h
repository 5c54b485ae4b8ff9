#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <system_error>

// The folder services of the AddFolder module, shared by the window and cindral-cli.
// No widgets and no shared state: every call may run on a worker thread.
namespace cindral {

// True when the path exists and is not a folder (links followed).
bool FileIsPresent(const QString& path);

// True for code points below 32, from 127 to 159, '?' and U+FFFD (what undecodable bytes
// turn into). The empty name has none.
bool HasBadCharacters(const QString& name);

// Wildcard match ignoring case: '*' is any run, '?' one character. A trailing ".*" also
// matches where the name ends, so "*.*" matches every name, also one without a dot.
bool NameMatchesPattern(const QString& name, const QString& pattern);

// Names (no folder part) of the files in `folder` (with or without a trailing '/') that match
// `pattern`: hidden and read-only files too, links to files too, never folders. Ordered by name
// ignoring case, ties by the exact bytes. A missing or unreadable folder gives an empty list;
// a name whose bytes don't survive decoding is left out, as it couldn't be opened by name.
QStringList ListFilesInFolder(const QString& folder, const QString& pattern);

struct WalkError
{
    int line;
    QString description;
};
using WalkErrorSink = std::function<void(const WalkError&)>;

// Extends `folders` (entries end with '/') with all their subfolders, breadth first: the entries
// it had, then every first-level subfolder, then every second-level one, each parent's subfolders
// in name order ignoring case. Without `recurse` only the first level is added. Subfolders whose
// names hold bad characters or don't survive decoding are neither added nor walked, nor are
// links to folders (so a link to a parent can't loop). An entry that can't be listed (denied,
// vanished) is removed silently; an entry that isn't a folder stays but isn't walked. Other
// failures go to `onError` with the step's line; the folder stays and the walk goes on.
// Duplicates are kept. `cancel` (may be null) ends the walk early.
void GetSubDirectories2016(QStringList& folders, bool recurse, const WalkErrorSink& onError = {},
                           const std::atomic<bool>* cancel = nullptr);

// Every file of a tree with the given extension (pattern "*." + extension; "*" for all): for
// each folder of the walk, the root first, calls `onFolderFiles` with that folder's files' full
// paths, also when there are none. Names starting with '~' or '.' are left out. A root that is a
// link to a folder is followed; an empty root lists nothing.
void ListTreeFiles(const QString& rootFolder, const QString& extension,
                   const std::function<void(const QStringList& folderFiles)>& onFolderFiles,
                   const WalkErrorSink& onError = {}, const std::atomic<bool>* cancel = nullptr);

// What a command-line walk could not take: a folder it could not list or a link it could not
// follow (`error` says why), or a name whose bytes don't survive decoding (no `error`). The path
// is in bytes, as on disk.
struct WalkGap
{
    QByteArray localPath;
    std::error_code error;
};

struct RunWalkRules
{
    bool hidden = false;  // names beginning with '.' are walked too
    QString outputFolder; // left out where the walk meets it below the root
};

// The walk of cindral-cli over the tree of the folder `root`: every file once, in the order of
// ListTreeFiles, passed to `onFile` as `root`, '/' and the path below it, separators collapsed.
// Unlike the window's walk it leaves nothing out silently: a folder it can't list (also one that
// stops half-way, keeping what it read), a link it can't follow (one that loops, one it may not
// look through) and a name that doesn't survive decoding go to `onGap`, in walk order, and the
// walk goes on; names with '?' or control characters are walked and listed as they are. Left out
// on purpose: files and folders whose names begin with '~', or with '.' unless `hidden`; links
// to folders (a link to a parent would loop) and links that lead nowhere; the output folder; a
// folder met again (a bind mount); and a file met again through a symbolic link, which is taken
// at its first place only. Hard links are names of their own.
void WalkTreeForRun(const QString& root, const RunWalkRules& rules,
                    const std::function<void(const QString& path)>& onFile,
                    const std::function<void(const WalkGap& gap)>& onGap);

} // namespace cindral
