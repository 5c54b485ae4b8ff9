#pragma once

#include <QString>

// The thin platform layer of the engine: plain reading of an input with the sequential-access
// hint, and the few file-system facts that Qt does not give with their cause.
namespace cindral::platform {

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
    // Bytes read into `buffer`, 0 at the end, -1 on failure.
    qint64 read(char* buffer, qint64 size);
    bool rewind();
    // The size at opening.
    qint64 size() const { return m_size; }
    QString errorString() const { return m_error; }

    // Whether the reading reached the size the file had at opening; false, with the cause,
    // when the file was cut short by someone else meanwhile.
    bool readWhole();

private:
    int m_fd = -1;
    qint64 m_size = 0;
    qint64 m_position = 0;
    QString m_error;
};

// Mode bits and owner of an existing regular file, to give them to its replacement.
struct FileIdentity
{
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
