#include "FolderEntries.h"

#include <QFile>

#include <filesystem>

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

fs::path localPath(const QString& path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

} // namespace

std::error_code ReadFolderEntries(const QString& folder, std::vector<FolderEntry>& entries)
{
    std::error_code error;
    fs::directory_iterator it(localPath(folder), error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code typeError;
        // Served from the listing's own type field unless the file system leaves it unknown.
        const fs::file_type type = it->symlink_status(typeError).type();
        if (typeError || type == fs::file_type::not_found)
            continue;
        const std::string& full = it->path().native();
        const QByteArray localName(full.data() + full.rfind('/') + 1,
                                   qsizetype(full.size() - full.rfind('/') - 1));
        entries.push_back({localName, QFile::decodeName(localName), typeOf(type)});
    }
    return error;
}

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
    return fs::is_directory(status) ? PathType::Folder : PathType::File;
}

PathType ProbePath(const QString& path, std::error_code& error)
{
    return ProbeLocalPath(QFile::encodeName(path), error);
}

bool IsUnlistable(const std::error_code& error)
{
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted
        || error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

} // namespace cindral
