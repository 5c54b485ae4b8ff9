#pragma once

#include <QString>

#include <cerrno>
#include <functional>

// The thin platform layer of the engine: plain reading of an input with the sequential-access
// hint, and the few file-system facts that Qt does not give with their cause.
namespace cindral::platform {

// Not a system error number: a folder on the way to a file is missing ("Path not found"), where
// ENOENT alone would say the file is.
constexpr int PathNotFound = -ENOENT;

// A short plain description of a system error number ("Permission denied", "Disk full", ...).
QString describeError(int errorNumber);

class InputFile
{
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens a regular file for reading. Refuses folders ("Is a folder") and devices, fifos and
    // sockets ("Is not a regular file") without blocking on them.
    bool open(const QString& path);
    // Opens the file `other` has open, with a read position of its own, for another thread.
    bool openCopy(const InputFile& other);
    // Makes the opened file this run's until it is closed, so that runs of Cindral in other
    // processes (which take the same lock) wait rather than replace it meanwhile. While another
    // holds it, `keepWaiting` is asked about every 50 ms; false gives up ("Cancelled"). A file
    // that the other run replaced while this one waited is opened anew: its result is what this
    // run works on. Files of this process share the lock: their order is the run's own.
    // A file system without locks is read as before.
    bool lockForRun(const std::function<bool()>& keepWaiting);
    // Lets go of the lock while the file waits for its run's turn, and takes it back without
    // waiting: false when another run holds it by then.
    void releaseRunLock();
    bool retakeRunLock();
    int handle() const { return m_fd; }
    // Bytes read into `buffer`, 0 at the end, -1 on failure.
    qint64 read(char* buffer, qint64 size);
    bool rewind();
    // The size at opening; reading stops there, however the file grows meanwhile.
    qint64 size() const { return m_size; }
    QString errorString() const { return m_error; }

    // Whether the reading got the whole file as it was when opened: all of its size, nothing
    // past it, the file's size and modification time still those of then, and its path still
    // naming it. False, with the cause, when another program changed, replaced or removed it
    // meanwhile, or the file has more than its size says.
    bool readUnchanged();

private:
    void close();

    int m_fd = -1;
    bool m_locked = false;
    QByteArray m_path;
    quint64 m_device = 0;
    quint64 m_inode = 0;
    qint64 m_size = 0;
    qint64 m_position = 0;
    qint64 m_modifiedSeconds = 0;
    qint64 m_modifiedNanoseconds = 0;
    QString m_error;
};

// The new content of a file, written beside it and put in its place only once complete and on
// the device. Every step reports its failure with the cause; until replaceTarget() succeeds the
// target keeps its old content, and whatever stops the writing (failure, cancel, destruction)
// leaves no file and no descriptor behind.
class SaveFile
{
public:
    SaveFile() = default;
    ~SaveFile();
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;

    // Starts the new content of `target`; a symbolic link is followed to the file it names,
    // which need not exist yet.
    bool open(const QString& target);
    int handle() const { return m_fd; }
    bool write(const char* data, qint64 size);
    // Gives the new content the POSIX ACLs and extended attributes of the file it replaces, or of
    // the file open in `source` when there is none yet. A failure fails the save: "Cannot keep
    // the file's access rules: ..." for an ACL, as a dropped one may let more people in.
    // After applyIdentity(), whose chown would drop some of them.
    bool keepAttributes(int source);
    // Waits until everything written is on the device.
    bool sync();
    // Puts the written file in the target's place. After sync() only.
    bool replaceTarget();
    // Drops what was written; the target stays as it was.
    void discard();
    QString errorString() const { return m_error; }

private:
    bool fail(int errorNumber);

    int m_folder = -1;
    int m_fd = -1;
    // A second descriptor of the new file, locked while it is written: a named temporary file
    // whose lock is free is one a killed run left, for the next run to remove.
    int m_lock = -1;
    QByteArray m_name;      // the target's name in m_folder
    QByteArray m_temporary; // the written file's name in m_folder; empty while it has none
    QString m_error;
};

// Removes the temporary files of SaveFile in `folder` that no run is writing any more (left by a
// run that was killed or lost its machine): those only, never another program's files.
// SaveFile::open() does this for its target's folder, at most once a minute per folder.
// Returns how many were removed.
int removeStaleTemporaries(const QString& folder);
bool isTemporaryName(const QByteArray& name);
// A new name for a file being written beside its target: ".cindral-" and eight random letters.
QByteArray temporaryName();

// Why SaveFile::open(target) would be refused, found without making anything: an error number,
// 0 when the new content can be tried. Failures met while writing (a full disk) are not foreseen.
int saveRefusal(const QString& target);

// The path a write to `path` lands on: symbolic links followed as far as they go, to a file
// that need not exist. Empty, with the cause in `errorNumber`, for a loop or an unreadable link.
QString resolveLinks(const QString& path, int* errorNumber = nullptr);

// Mode bits and owner of an existing regular file, to give them to its replacement.
struct FileIdentity
{
    int error = 0; // why the file can't be looked at, other than its absence
    bool exists = false;
    bool regular = false;
    bool folder = false;
    unsigned mode = 0;
    unsigned owner = 0;
    unsigned group = 0;
};
FileIdentity identityOf(const QString& path); // follows symbolic links

// Gives an open file descriptor the identity of the file it replaces. The owner is kept where
// the process may keep it (root); failing that silently is what cp and sed -i do too.
void applyIdentity(int fd, const FileIdentity& identity);

// Starts writing [offset, offset + length) of an open file to its device without waiting, so that
// a later fdatasync finds most of it written already. Only a hint: failures are ignored.
void startWriteback(int fd, qint64 offset, qint64 length);

// Reserves the blocks for the first `length` bytes of a new, empty file without changing its
// size, where the file system can and keeps twice that free: writing into reserved blocks costs
// the file system less than finding them page by page. Only a hint: failures are ignored.
void preallocate(int fd, qint64 length);
// Gives back what was reserved past the file's end once all of it is written.
void releasePreallocated(int fd, qint64 size);

} // namespace cindral::platform
