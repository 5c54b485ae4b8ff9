#pragma once

#include <QHash>
#include <QList>
#include <QLockFile>
#include <QMutex>
#include <QString>

#include <atomic>
#include <thread>

// What the last run replaced or created, kept so that the run can be taken back. The window and
// cindral-cli share the one last run, in $XDG_STATE_HOME/Vexmoor/Cindral/last-run/.
namespace cindral {

// The folder of the last run's record and kept files (not created here).
QString LastRunFolder();

// Copies of old files (where a hard link can't be had) stop short of this many bytes in all.
constexpr qint64 KeepCopyLimit = qint64(1) << 30;

// Why a run or an undo found the last run's record taken by another.
QString LastRunBusyText();

// The record of a run in progress. Thread-safe: a run may work on several files at once. Only
// one run or undo at a time, in any process, holds the record; a run that finds it held keeps
// nothing.
class RunKeep
{
public:
    // Discards what the previous run kept and starts an empty record in `folder`, unless another
    // run or undo holds it.
    explicit RunKeep(const QString& folder = LastRunFolder(),
                     qint64 copyLimit = KeepCopyLimit);
    // Writes the manifest.
    ~RunKeep();
    RunKeep(const RunKeep&) = delete;
    RunKeep& operator=(const RunKeep&) = delete;

    // False when the record could not be started: the run then keeps nothing.
    bool isRecording() const { return m_journal >= 0; }
    QString errorString() const { return m_error; }

    struct Ticket
    {
        qsizetype entry = -1;
        bool first = false; // the first write of this target in the run
    };
    // Just before `target` is replaced by a complete new file (or created, when it does not
    // exist yet): keeps the old file unless this run already did.
    Ticket beforeReplacing(const QString& target, bool exists);
    // After the replacement: notes the new file's size and time, or, when it did not happen,
    // forgets what was kept for it.
    void afterReplacing(const Ticket& ticket, bool replaced);
    // A folder this run made (not there before): an undo removes it once it is empty again.
    void madeFolder(const QString& folder);

    // Writes the manifest safely; called by the destructor too. A second call does nothing.
    void finish();

private:
    struct Entry;
    void journal(const QByteArray& line);

    QString m_folder;
    QLockFile m_lock;
    qint64 m_copyLimit;
    QString m_error;
    int m_journal = -1;
    QMutex m_mutex;
    QList<Entry*> m_entries;           // guarded by m_mutex
    QStringList m_madeFolders;         // guarded by m_mutex
    QHash<QString, qsizetype> m_index; // target -> entry; guarded by m_mutex
    std::atomic<qint64> m_copied{0};
    std::atomic<qint64> m_nextKept{0};
    bool m_finished = false;
    std::thread m_discard; // deletes what the previous run kept
};

// One output of the last run, as the manifest names it.
struct LastRunEntry
{
    enum Kind { Kept, Created, NotKept };
    Kind kind = NotKept;
    QString target;
    QString kept; // the kept file's path, for Kept
    qint64 size = -1;
    qint64 modifiedNs = 0;
};

// The last run's outputs; empty when there is none to take back.
QList<LastRunEntry> ReadLastRun(const QString& folder = LastRunFolder());

struct UndoResult
{
    QStringList restored; // put back as they were
    QStringList removed;  // created by the run, deleted
    QStringList removedFolders; // made by the run, empty again, removed
    // Set when nothing was done because another run or undo holds the record.
    QString refused;
    // Files left alone or that failed, each with why.
    QList<QPair<QString, QString>> leftAlone;
    bool ok() const { return leftAlone.isEmpty() && refused.isEmpty(); }
};

// Puts back every kept file through a temporary file and a rename, deletes every file the run
// created, and leaves alone any file changed since the run. Then the folders the run made are
// removed, deepest first, where they hold nothing. What is left alone stays recorded, so a later
// undo can still put it back; the rest is forgotten.
UndoResult UndoLastRun(const QString& folder = LastRunFolder());

} // namespace cindral
