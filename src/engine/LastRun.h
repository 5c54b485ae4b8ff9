#pragma once

#include "PlatformKeep.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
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
// What a run says, once, when its record could not be written.
QString RecordFailureText(const QString& why);

// The record of a run in progress. Thread-safe: a run may work on several files at once. Only
// one run or undo at a time, in any process, holds the record: a run waits for an undo in
// progress, and a run that finds another run holding it keeps nothing.
//
// The record is written ahead: before a target is replaced, everything an undo needs to decide
// about it (its old identity, the kept name, the new file's identity) is on the device. What the
// previous run kept goes only once this run's record is complete.
class RunKeep
{
public:
    // Starts an empty record in `folder` (made where missing), unless the folder is not the
    // user's own or another run holds it. `waiting` is called once before waiting for an undo.
    explicit RunKeep(const QString& folder = LastRunFolder(), qint64 copyLimit = KeepCopyLimit,
                     const std::function<void()>& waiting = {});
    // Closes the record.
    ~RunKeep();
    RunKeep(const RunKeep&) = delete;
    RunKeep& operator=(const RunKeep&) = delete;

    // False when the record could not be started: the run then keeps nothing.
    bool isRecording() const { return m_journal >= 0; }
    // Why not, when it is not.
    QString errorString() const { return m_error; }
    // Set once the record could not be written: an undo of this run is then not possible, and
    // what this run and the one before kept stays.
    QString recordFailure() const;
    // How many old files could not be kept, and why the first could not.
    int notKeptCount() const { return m_notKept.load(); }
    QString notKeptReason() const;

    struct Ticket
    {
        qsizetype entry = -1;
        bool first = false; // the first write of this target in the run
    };
    // Just before `target` is replaced by the complete new file open as `newFile` (or created,
    // when it does not exist yet): keeps the old file unless this run already did, and returns
    // once the record says so on the device.
    Ticket beforeReplacing(const QString& target, int newFile);
    // After the replacement: when it did not happen, forgets what was kept for a first write.
    void afterReplacing(const Ticket& ticket, bool replaced);
    // A folder this run made (not there before): an undo removes it once it is empty again.
    void madeFolder(const QString& folder);

    // Completes the record and lets go of what earlier runs kept; called by the destructor too.
    // A second call does nothing.
    void finish();

private:
    struct Entry;
    bool append(const QByteArray& line, bool durable);
    void failRecord(int errorNumber);

    int m_state = -1;   // the state folder
    int m_lock = -1;
    int m_undoLock = -1;
    int m_run = -1;     // this run's folder in it
    int m_kept = -1;    // its kept files
    int m_journal = -1;
    QByteArray m_runName;
    qint64 m_copyLimit;
    QString m_error;
    mutable QMutex m_mutex;
    QString m_recordFailure;           // guarded by m_mutex
    QString m_notKeptReason;           // guarded by m_mutex
    QList<Entry*> m_entries;           // guarded by m_mutex
    QHash<QString, qsizetype> m_index; // target -> entry; guarded by m_mutex
    qint64 m_appended = 0;             // lines written; guarded by m_mutex
    std::mutex m_syncMutex;
    qint64 m_synced = 0;               // lines on the device; guarded by m_syncMutex
    std::atomic<qint64> m_copied{0};
    std::atomic<qint64> m_nextKept{0};
    std::atomic<int> m_notKept{0};
    bool m_finished = false;
    std::thread m_discard; // deletes what earlier runs left to be deleted
};

// One output of the last run, as its record names it.
struct LastRunEntry
{
    enum Kind { Kept, Created, NotKept };
    Kind kind = NotKept;
    QString target;
    QString kept; // the kept file's path, for Kept
};

// The last run's outputs; empty when there is none to take back.
QList<LastRunEntry> ReadLastRun(const QString& folder = LastRunFolder());

struct UndoResult
{
    QStringList restored; // put back as they were
    QStringList removed;  // created by the run, deleted
    QStringList removedFolders; // made by the run, empty again, removed
    // Set when nothing was done: another run or undo holds the record, the folder is not the
    // user's own, or the record is not whole.
    QString refused;
    // Files left alone or that failed, each with why.
    QList<QPair<QString, QString>> leftAlone;
    bool nothingToUndo = false; // no record, or every file already as before the run
    bool ok() const { return leftAlone.isEmpty() && refused.isEmpty(); }
};

// Puts back every kept file whose target still holds what the run wrote, deletes every file the
// run created, and leaves alone (and names) any file changed since the run. Then the folders the
// run made are removed, deepest first, where they hold nothing. What is left alone stays
// recorded, so a later undo can still put it back; the rest is forgotten. An undo cut short can
// be run again and finishes the rest.
UndoResult UndoLastRun(const QString& folder = LastRunFolder());

// "put back 12 files, deleted 3, left 1 alone", or "nothing to undo".
QString UndoSummary(const UndoResult& result);

} // namespace cindral
