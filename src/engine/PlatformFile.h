#pragma once

#include <QString>

#include <cstddef>

// The thin platform layer of the engine: reading an input with the sequential-access hint, or
// through its mapped pages, and the few file-system facts that Qt does not give with their cause.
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
    bool seek(qint64 offset);
    // The size at opening, and the size now.
    qint64 size() const { return m_size; }
    qint64 currentSize() const;
    QString errorString() const { return m_error; }

    // [offset, offset + length) of the file as mapped pages, read without a copy; valid until
    // the next view or unview(). `offset` is a multiple of ViewAlignment. Null when the file
    // can't be mapped: read() from there on instead.
    static constexpr qint64 ViewAlignment = 1 << 16;
    const char* view(qint64 offset, qint64 length);
    void unview();
    // Whether pages of a view were gone because the file was cut short meanwhile. Touching such
    // a page would end the process (SIGBUS); here it reads as zeros and this tells.
    bool viewLostPages() const { return m_view.lost != 0; }
    // Whether the views up to `end` read the file as it is; false, with the cause, when the file
    // was cut short meanwhile (past its new end the last page reads as zeros, without a fault).
    bool viewsHeld(qint64 end);

    struct ViewRange
    {
        char* begin = nullptr;
        char* end = nullptr;
        volatile int lost = 0;
    };

private:
    int m_fd = -1;
    qint64 m_size = 0;
    qint64 m_position = 0;
    QString m_error;
    ViewRange m_view;
    std::size_t m_viewLength = 0;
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

} // namespace cindral::platform
