#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// The file-system calls that keeping and putting back old files need, with their cause. Inside
// the state folder everything is done relative to an open folder and never through a symbolic
// link, so that nobody can redirect it elsewhere.
namespace cindral::platform {

// Which file a name stands for, and what undo needs to make it again.
struct NodeIdentity
{
    bool valid = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    unsigned mode = 0; // type and permission bits
    unsigned owner = 0;
    unsigned group = 0;

    // The same file with the same content as far as size and time tell.
    bool sameFile(const NodeIdentity& other) const
    {
        return valid && other.valid && device == other.device && inode == other.inode &&
               size == other.size && modifiedNs == other.modifiedNs;
    }
    bool sameNode(const NodeIdentity& other) const
    {
        return valid && other.valid && device == other.device && inode == other.inode;
    }
    QByteArray text() const; // "device:inode:size:time:mode:owner:group"
    static NodeIdentity fromText(const QByteArray& text);
};
NodeIdentity identityOfFd(int fd);
// Of `name` in the open folder `folder`, a symbolic link not followed.
NodeIdentity identityAt(int folder, const QByteArray& name);

// An error number; 0 when the folder could be opened and is the user's own: owned by this user,
// not writable by group or others, and not a symbolic link. With `create`, a missing one is made
// (mode 0700). Error numbers beyond the system's: NotOwnFolder, FolderWritableByOthers.
int openOwnFolderAt(int parent, const QByteArray& name, bool create, int* fd);
constexpr int NotOwnFolder = 100001;
constexpr int FolderWritableByOthers = 100002;
// describeError() and the two above.
QString describeFolderError(int errorNumber);

// A plain file of the state folder, never through a link. -1 with errno on failure.
int openFileAt(int folder, const QByteArray& name, int flags);

// Removes `name` in `folder` with everything under it, never following a symbolic link.
void removeTreeAt(int folder, const QByteArray& name);

// A new file `to` in the open folder `toFolder` (it must not exist) with the bytes, mode bits,
// owner (where allowed), ACLs, extended attributes and times of the file `from`, on the device before this returns. Empty
// on success, else why not; nothing is left at `to` on failure. `source` gets the identity of
// the file copied.
QString copyInto(const QString& from, int toFolder, const QByteArray& to, NodeIdentity* source);

// Writes `data` as the file `name` of `folder` through a temporary file, its own sync and a
// rename, and syncs the folder. 0 on success, else the error number; `name` keeps its old
// content on failure.
int writeFileAt(int folder, const QByteArray& name, const QByteArray& data);

// All of `data`, retried where the system writes less; false with errno set (ENOSPC for a write
// that wrote nothing).
bool writeAll(int fd, const char* data, qint64 size);
// fdatasync, with a file system that can't sync at all let off. 0 or the error number.
int syncData(int fd);

// Puts the kept copy `keptName` of `keptFolder` back as `name` of `folder`, through a new file
// beside it: the bytes, ACLs and extended attributes of the kept copy, and the owner (where
// allowed), mode with set-id bits and times of `old`.
// `beforeRename` gets the new file's identity before it takes the name, and may stop it. Empty
// on success, else why not; the target is as it was on failure.
QString putBackCopy(int keptFolder, const QByteArray& keptName, int folder, const QByteArray& name,
                    const NodeIdentity& old, const std::function<bool(const NodeIdentity&)>& beforeRename);

} // namespace cindral::platform
