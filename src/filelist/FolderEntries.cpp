#include "FolderEntries.h"

#include <QFile>

#include <filesystem>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace cindral {

namespace {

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

void append(std::vector<FolderEntry>& entries, const QByteArray& localName, FolderEntryType type)
{
    entries.push_back({localName, QFile::decodeName(localName), type});
}

} // namespace

#ifdef Q_OS_UNIX

// readdir gives each entry's type for free on most file systems; std::filesystem's entries
// would stat every one of them.
std::error_code ReadFolderEntries(const QString& folder, std::vector<FolderEntry>& entries)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return std::error_code(errno, std::generic_category());
    std::error_code error;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno)
                error = std::error_code(errno, std::generic_category());
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // gone since the listing read it
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        }
        append(entries, QByteArray(name),
               type == DT_DIR   ? FolderEntryType::Folder
               : type == DT_LNK ? FolderEntryType::Link
                                : FolderEntryType::File);
    }
    ::closedir(dir);
    return error;
}

#else

std::error_code ReadFolderEntries(const QString& folder, std::vector<FolderEntry>& entries)
{
    std::error_code error;
    fs::directory_iterator it(fs::path(QFile::encodeName(folder).toStdString()), error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code typeError;
        const fs::file_type type = it->symlink_status(typeError).type();
        if (typeError || type == fs::file_type::not_found)
            continue;
        append(entries, QByteArray::fromStdString(it->path().filename().string()), typeOf(type));
    }
    return error;
}

#endif

PathType ProbeLocalPath(const QByteArray& localPath, std::error_code& error)
{
    error.clear();
    if (localPath.isEmpty()) {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
        return PathType::Missing;
    }
    const fs::file_status status = fs::status(fs::path(localPath.toStdString()), error);
    if (error || !fs::exists(status))
        return PathType::Missing;
    return typeOf(status.type()) == FolderEntryType::Folder ? PathType::Folder : PathType::File;
}

PathType ProbePath(const QString& path, std::error_code& error)
{
    return ProbeLocalPath(QFile::encodeName(path), error);
}

bool IsUnlistable(const std::error_code& error)
{
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
           error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

} // namespace cindral
