#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <mutex>

namespace cindral {

// Which file a path names. Two paths name the same file when their resolved paths are equal,
// when both exist with the same device and inode (hard links), or when they are one name in one
// folder: through a bind mount, or names that differ only in case where the folder's file system
// ignores case. The last holds for a file that does not exist yet too.
struct PathIdentity
{
    QString path; // absolute, every symbolic link resolved (dangling ones too)
    QString node; // "device:inode" when the file exists, else empty
    // The folder's "device:inode" and the name as that folder's file system compares names;
    // where the folder does not exist yet, the nearest one that does and the rest of the path.
    QString slot;

    bool sameFile(const PathIdentity& other) const
    {
        return path == other.path || (!node.isEmpty() && node == other.node) ||
               (!slot.isEmpty() && slot == other.slot);
    }
    // Every key under which another path of the same file has one of its own.
    QStringList keys() const;
};
PathIdentity IdentifyPath(const QString& path);

// Keeps the files of one run from overwriting each other. Before writing an output, the run
// claims it: the claim is refused when an earlier file of the run already wrote that output from
// another input, or when the output is a later input still waiting. The same file listed twice
// is no collision. The caller tells which inputs are waiting (all of the list at the start, and
// every change of the list during the run) and which outputs were written.
// Every call costs a few hash look-ups and the system calls that identify its paths, so a run
// of any size pays the same per file. Safe to share between threads, but a claim sees only the
// outputs recorded before it: files whose paths share a key (PathIdentity::keys) are claimed one
// after the other, each after the one before it was written or failed.
class RunClaims
{
public:
    static QString collisionText() { return QStringLiteral("Another file of this run has the same name"); }

    // An input that will be processed later; once per listing when a file is listed twice.
    void addPending(const QString& input);
    // An input that no longer waits (taken out of the list). Unknown inputs are ignored.
    void removePending(const QString& input);

    struct Claim
    {
        PathIdentity input;
        PathIdentity output;
        bool refused = false;
    };
    // The run got to `input`: it stops waiting, and whether `output` may be written is decided.
    Claim claim(const QString& input, const QString& output);
    // The same for paths identified already.
    Claim claim(const PathIdentity& input, const PathIdentity& output);
    // The claimed output was written (not after a failure, a refusal or a skip).
    void recordWritten(const Claim& claim);
    // The same with the output identified after it was written.
    void recordWritten(const Claim& claim, const PathIdentity& writtenOutput);

private:
    struct Pending
    {
        int count = 0;
        QString node; // as it was when first listed, or after this run replaced the file
        QString slot;
    };
    struct Written
    {
        PathIdentity input;
        QString node;
    };

    void dropPending(const QString& path);

    std::mutex m_mutex;
    QHash<QString, Pending> m_pending;   // by resolved path
    QHash<QString, int> m_pendingNodes;  // how many waiting inputs have each node
    QHash<QString, int> m_pendingSlots;  // and each slot
    QHash<QString, Written> m_written;   // by the output's resolved path
    QHash<QString, QString> m_writtenNodes; // an output's node to its resolved path
    QHash<QString, QString> m_writtenSlots; // an output's slot to its resolved path
};

} // namespace cindral
