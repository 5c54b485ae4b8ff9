/*
 * Lists the entries of one folder and probes single paths. On Unix it uses readdir, fstatat, stat
 * and realpath, and it identifies files by device and inode. Elsewhere it uses std::filesystem and
 * identifies nothing. Every listed name is kept as its raw bytes and as decoded by
 * QFile::decodeName. ProbeLocalPath and IsUnlistable are shared by both builds.
 */
#include "FolderEntries.h"

#include <QFile>

#include <cstdlib>
#include <filesystem>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace cindral {

namespace {

// Sockets, pipes, devices and anything else neither folder nor link count as File.
FolderEntryType typeOf(fs::file_type type)
{
    switch (type) {
    case fs::file_type::directory:
        return FolderEntryType::Folder;
    case fs::file_type::symlink:
        return FolderEntryType::Link;
    default:
        return FolderEntryType::File;
    }
}

// The raw bytes are kept beside the decoded name; target, node and error keep their defaults.
void append(std::vector<FolderEntry>& entries, const QByteArray& localName, FolderEntryType type)
{
    entries.push_back({localName, QFile::decodeName(localName), type});
}

} // namespace

#ifdef Q_OS_UNIX

namespace {

NodeId nodeOf(const struct stat& st)
{
    // Device and inode together name the file's content; valid marks that a stat succeeded.
    return {quint64(st.st_dev), quint64(st.st_ino), true};
}

} // namespace

// readdir gives each entry's type for free on most file systems; std::filesystem's entries
// would stat every one of them.
std::error_code ReadFolderEntries(const QString& folder, std::vector<FolderEntry>& entries,
                                  bool identify)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    // A folder that can't be opened returns opendir's errno and appends nothing.
    if (!dir)
        return std::error_code(errno, std::generic_category());
    std::error_code error;
    for (;;) {
        // readdir returns null both at the end and on failure; only a set errno tells the two
        // apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno)
                error = std::error_code(errno, std::generic_category());
            break;
        }
        const char* name = entry->d_name;
        // The bytes are compared exactly, so names such as ".x" or "..x" are kept.
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        unsigned char type = entry->d_type;
        struct stat st;
        bool stated = false;
        // Some file systems leave the type unknown; fstatat without following links keeps a link a
        // Link.
        if (type == DT_UNKNOWN) {
            if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
                stated = true;
            } else if (errno == ENOENT || !identify) {
                continue; // gone since the listing read it
            } else {
                type = DT_REG; // taken as a file, so that opening it says why it can't be read
            }
        }
        append(entries, QByteArray(name),
               type == DT_DIR   ? FolderEntryType::Folder
               : type == DT_LNK ? FolderEntryType::Link
                                : FolderEntryType::File);
        // When identifying, only folders and links get a target and node; files keep a Missing
        // target and an invalid node.
        if (!identify || (type != DT_DIR && type != DT_LNK))
            continue;
        FolderEntry& added = entries.back();
        // A link is stated again, this time following it, to learn its target; a folder already
        // stated above without following is its own target.
        if (type == DT_LNK || !stated)
            stated =
                ::fstatat(::dirfd(dir), name, &st, type == DT_LNK ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
        if (!stated) {
            // The errno of the failed fstatat is kept; target stays Missing and the node stays
            // invalid.
            added.error = std::error_code(errno, std::generic_category());
            continue;
        }
        // Anything but a folder counts as File here, devices and pipes included.
        added.target = S_ISDIR(st.st_mode) ? PathType::Folder : PathType::File;
        added.node = nodeOf(st);
    }
    ::closedir(dir);
    return error;
}

NodeId IdentifyLocalPath(const QByteArray& localPath)
{
    struct stat st;
    // An empty path gets an invalid node without a call to stat.
    if (localPath.isEmpty() || ::stat(localPath.constData(), &st) != 0)
        return {};
    return nodeOf(st);
}

QByteArray ResolveLocalPath(const QByteArray& localPath)
{
    // realpath with a null buffer allocates the result, which is freed once copied.
    char* resolved = localPath.isEmpty() ? nullptr : ::realpath(localPath.constData(), nullptr);
    if (!resolved)
        return {};
    const QByteArray path(resolved);
    std::free(resolved);
    return path;
}

#else

// Without node numbers nothing is identified: every name counts as a file of its own.
std::error_code ReadFolderEntries(const QString& folder, std::vector<FolderEntry>& entries,
                                  bool identify)
{
    std::error_code error;
    fs::directory_iterator it(fs::path(QFile::encodeName(folder).toStdString()), error);
    // A failed construction or increment sets error and ends the loop, and that error is returned.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code typeError;
        // symlink_status does not follow links, so a link is listed as Link; entries that vanished
        // are skipped.
        const fs::file_type type = it->symlink_status(typeError).type();
        if (typeError || type == fs::file_type::not_found)
            continue;
        append(entries, QByteArray::fromStdString(it->path().filename().string()), typeOf(type));
        if (identify) {
            // status follows links, and its error lands directly in the entry.
            const fs::file_type target = it->status(entries.back().error).type();
            if (!entries.back().error)
                entries.back().target =
                    target == fs::file_type::directory ? PathType::Folder : PathType::File;
        }
    }
    return error;
}

NodeId IdentifyLocalPath(const QByteArray&)
{
    return {};
}

QByteArray ResolveLocalPath(const QByteArray& localPath)
{
    std::error_code error;
    const fs::path path = fs::canonical(fs::path(localPath.toStdString()), error);
    // canonical fails for a path that doesn't exist, giving an empty result.
    return error ? QByteArray() : QByteArray::fromStdString(path.string());
}

#endif

PathType ProbeLocalPath(const QByteArray& localPath, std::error_code& error)
{
    // Cleared first, so an error from an earlier call can't survive a success.
    error.clear();
    if (localPath.isEmpty()) {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
        return PathType::Missing;
    }
    const fs::file_status status = fs::status(fs::path(localPath.toStdString()), error);
    if (error || !fs::exists(status))
        return PathType::Missing;
    // Links are followed, so a link to a folder is Folder.
    return typeOf(status.type()) == FolderEntryType::Folder ? PathType::Folder : PathType::File;
}

PathType ProbePath(const QString& path, std::error_code& error)
{
    return ProbeLocalPath(QFile::encodeName(path), error);
}

bool IsUnlistable(const std::error_code& error)
{
    // These four codes cover denied, vanished and not-a-folder; any other error is one the walk
    // reports.
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
           error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

} // namespace cindral
