#pragma once

#include "FileJob.h"
#include "RunClaims.h"

#include <QHash>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace cindral {

// The per-file work as the run calls it; ProcessFile unless a test wraps it. `mayReplace` is
// asked once the new content is complete, just before it replaces the target.
using FileWork = std::function<FileResult(const QString& input, const QString& output,
                                          const RemoveChoice& choice, const ProgressSink& progress,
                                          const std::atomic<bool>* cancel,
                                          const ReplaceGate& mayReplace)>;

struct FileTask
{
    QString input;
    QString output;
    RemoveChoice choice;
};
bool operator==(const FileTask& a, const FileTask& b);

// The files of one run, worked on by a few long-lived threads. The run begins its files one
// after another, in list order; a file it expects next may be started ahead of its turn, but it
// stops before replacing its target until the run gets there and finds the same task as when it
// was started (else it is dropped, its target untouched, and the task begins anew). So targets
// are replaced in list order, and the device's waits of several small files overlap.
// Progress and the end of a begun file arrive on the thread that owns this object, through
// queued calls; progress made ahead is handed over when the file begins.
class RunWorkers : public QObject
{
    Q_OBJECT

public:
    // Inputs larger than this are not started ahead: their time goes to reading and writing,
    // where overlapping gains nothing, and their progress is shown as it happens.
    static constexpr qint64 AheadLimit = 1 << 20;

    RunWorkers(FileWork work, int threads, QObject* parent = nullptr);
    // Cancels every file and waits: no worker outlives the object its reports go to.
    ~RunWorkers() override;

    // `epoch` tells what the window looked like when the task was read; a file started ahead is
    // used only when the run begins it with the same task under the same epoch.
    // False when every thread but one is taken: the file begun next must always find one.
    bool startAhead(int position, const FileTask& task, quint64 epoch);
    bool hasFile(int position) const;
    void begin(int position, const FileTask& task, quint64 epoch);
    // Files started ahead that have not begun are dropped, their targets untouched.
    void dropAhead();
    // Blocks the calling thread at most `ms` for the begun file; true once it is done. A file
    // whose last step is short is met this way sooner than through the event loop. Every step
    // of a file runs on its worker, never on the calling thread.
    bool waitDone(int position, int ms);
    // From now on the file's end is signalled by finished(); false when it is done already.
    bool signalWhenDone(int position);
    // Hands over at once the progress of a file that is still waiting for the event loop.
    void flushProgress(int position);
    // Whether one more file may be started ahead.
    bool canStartAhead() const;
    // The identities of a file started ahead, found by its worker before it read anything;
    // false when not found yet.
    bool identities(int position, PathIdentity* input, PathIdentity* output) const;
    // The begun file's result, once done; it is forgotten then. `written` gets the output's
    // identity after it was written, when the worker found it (else its path stays empty).
    // A position it does not hold comes back cancelled.
    FileResult takeResult(int position, PathIdentity* written = nullptr);
    // Every file stops; none replaces its target from now on.
    void cancelAll();

    // Test seam: runs on the worker that has just put off a file over AheadLimit, before the
    // file is settled, so a test can hold that moment open. Null in the program.
    using DeferredHook = void (*)(int position);
    static void setDeferredHook(DeferredHook hook);

signals:
    void progressed(int position, const cindral::FileProgress& progress);
    void finished(int position);

private:
    enum class Gate { Wait, Go, Stop };
    struct File
    {
        int position = 0;
        FileTask task;
        quint64 epoch = 0;
        std::atomic<bool> cancel{false};
        // The rest is guarded by m_mutex.
        Gate gate = Gate::Wait;
        std::condition_variable gateChanged; // wakes only this file's worker
        bool begun = false;
        bool taken = false;   // by a worker
        bool done = false;
        bool signal = false;   // finished() is wanted
        // Put off by its worker: not worked on ahead, it begins anew. Set when decided, under
        // the lock, so that begin() never takes it for a file in work.
        bool deferred = false;
        FileResult result;
        bool identified = false;
        PathIdentity input;
        PathIdentity output;
        PathIdentity written;
        std::vector<FileProgress> pending; // progress not yet handed to the window
        bool firstPending = false;         // the file's first report waits and is not replaced
        int reports = 0;
    };
    using FilePtr = std::shared_ptr<File>;

    void work();
    void runFile(const FilePtr& file);
    void report(const FilePtr& file, const FileProgress& progress);
    void deliver(const FilePtr& file);
    // Records the file's end and tells whoever waits for it.
    void settle(const FilePtr& file, const FileResult& result);
    void enqueue(const FilePtr& file, bool first);
    // Under m_mutex.
    static void setGate(File& file, Gate gate);

    FileWork m_work;
    mutable std::mutex m_mutex;
    std::condition_variable m_queued;
    std::condition_variable m_doneChanged;
    int m_waiting = 0; // threads in waitDone()
    std::deque<FilePtr> m_queue;
    QHash<int, FilePtr> m_files;
    bool m_stopping = false;
    int m_threadCount = 0;
    std::vector<std::thread> m_threads;
};

} // namespace cindral
