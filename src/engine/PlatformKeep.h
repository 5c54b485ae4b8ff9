#pragma once

#include <QString>

// The file-system calls that keeping and putting back old files need, with their cause.
namespace cindral::platform {

// Size and modification time of a file (links followed); size -1 when it can't be had.
struct FileStamp
{
    qint64 size = -1;
    qint64 modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp stampOf(const QString& path);

// 0 on success, else the system's error number.
int hardLink(const QString& existing, const QString& newPath);
// A new file `to` (that must not exist) with the bytes, mode bits and times of `from`.
// Empty on success, else why not; nothing is left at `to` on failure.
QString copyWithTimes(const QString& from, const QString& to);
// Gives an open file the mode bits (set-id ones too) and times of `from`.
void applyModeAndTimes(int fd, const QString& from);
// 0 on success, else the system's error number.
int renameOver(const QString& from, const QString& to);
int removeFile(const QString& path);
// Removes an empty folder; one that holds anything stays (ENOTEMPTY).
int removeFolder(const QString& path);

} // namespace cindral::platform
