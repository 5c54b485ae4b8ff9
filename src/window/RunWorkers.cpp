/*
 * Runs each file's work on a fixed pool of threads fed from one shared queue, with a File record
 * per list position holding its task, gate, result and pending progress, all guarded by m_mutex.
 * startAhead queues a file at the back; begin either adopts a matching ahead file and opens its
 * gate, or queues a fresh one at the front. The worker passes m_work a ReplaceGate that blocks
 * until the gate leaves Wait. settle records the result, wakes waitDone callers and, when asked
 * through signalWhenDone, posts finished(); takeResult then removes the record.
 */
#include "RunWorkers.h"

#include "ErrorReport.h"

#include <QFile>

#include <chrono>

#include <sys/stat.h>

namespace cindral {

bool operator==(const FileTask& a, const FileTask& b)
{
    // Every RemoveChoice field is compared: a task whose choice changed since it was started ahead
    // fails begin()'s match and is done again.
    return a.input == b.input && a.output == b.output && a.choice.option == b.choice.option &&
           a.choice.replacement == b.choice.replacement &&
           a.choice.customText == b.choice.customText && a.choice.where == b.choice.where;
}

namespace {

// Atomic because a test may set it while workers read it.
std::atomic<RunWorkers::DeferredHook> deferredHook{nullptr};

bool largerThan(const QString& path, qint64 limit)
{
    struct stat st;
    // A path that stat cannot read counts as not larger, so that file may still run ahead.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && st.st_size > limit;
}

} // namespace

RunWorkers::RunWorkers(FileWork work, int threads, QObject* parent)
    : QObject(parent), m_work(std::move(work)), m_threadCount(std::max(threads, 1))
{
    m_threads.reserve(size_t(m_threadCount));
    for (int i = 0; i < m_threadCount; ++i)
        m_threads.emplace_back([this] { this->work(); });
}

RunWorkers::~RunWorkers()
{
    // Cancelling first sets every gate to Stop, so no worker stays blocked in mayReplace and each
    // join can return.
    cancelAll();
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock so a worker between its predicate check and its wait cannot miss it.
        m_stopping = true;
    }
    m_queued.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

bool RunWorkers::canStartAhead() const
{
    std::lock_guard lock(m_mutex);
    int live = 0;
    for (const FilePtr& file : std::as_const(m_files))
        live += file->done ? 0 : 1;
    // One thread is kept for the begun file: with 4 threads, another file may start ahead only
    // while at most 2 are not done, reaching 3.
    return live < m_threadCount - 1;
}

bool RunWorkers::startAhead(int position, const FileTask& task, quint64 epoch)
{
    if (!canStartAhead() || hasFile(position))
        return false;
    auto file = std::make_shared<File>();
    file->position = position;
    file->task = task;
    file->epoch = epoch;
    enqueue(file, false);
    return true;
}

bool RunWorkers::hasFile(int position) const
{
    std::lock_guard lock(m_mutex);
    return m_files.contains(position);
}

void RunWorkers::begin(int position, const FileTask& task, quint64 epoch)
{
    FilePtr ahead;
    {
        std::lock_guard lock(m_mutex);
        ahead = m_files.take(position);
        // The record is taken out and put back only on a match, so a mismatch leaves the position
        // free for the fresh file below.
        if (ahead && ahead->epoch == epoch && ahead->task == task && !ahead->deferred) {
            ahead->begun = true;
            // Woken below, once the lock it needs is free.
            ahead->gate = Gate::Go;
            m_files.insert(position, ahead);
        } else if (ahead) {
            // Cancel and Stop make the stale worker finish without replacing its target; as its
            // record is gone from m_files, its result is never taken.
            ahead->cancel = true;
            setGate(*ahead, Gate::Stop);
            ahead.reset();
        }
    }
    if (ahead) {
        ahead->gateChanged.notify_one();
        // What it reported ahead shows now, as if it happened at its turn.
        deliver(ahead);
        return;
    }
    auto file = std::make_shared<File>();
    file->position = position;
    file->task = task;
    file->epoch = epoch;
    file->begun = true;
    file->gate = Gate::Go;
    enqueue(file, true);
}

void RunWorkers::enqueue(const FilePtr& file, bool first)
{
    {
        std::lock_guard lock(m_mutex);
        m_files.insert(file->position, file);
        if (first)
            m_queue.push_front(file);
        else
            m_queue.push_back(file);
    }
    m_queued.notify_one();
}

void RunWorkers::dropAhead()
{
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_files.begin(); it != m_files.end();) {
            // A stopped ahead worker still settles its record, but with it erased from m_files
            // that result cannot be reached.
            if (it.value()->begun) {
                ++it;
                continue;
            }
            it.value()->cancel = true;
            setGate(*it.value(), Gate::Stop);
            it = m_files.erase(it);
        }
    }
}

void RunWorkers::setDeferredHook(DeferredHook hook)
{
    deferredHook = hook;
}

void RunWorkers::setGate(File& file, Gate gate)
{
    file.gate = gate;
    file.gateChanged.notify_one();
}

bool RunWorkers::identities(int position, PathIdentity* input, PathIdentity* output) const
{
    std::lock_guard lock(m_mutex);
    const FilePtr file = m_files.value(position);
    if (!file || !file->identified)
        return false;
    *input = file->input;
    *output = file->output;
    return true;
}

bool RunWorkers::waitDone(int position, int ms)
{
    std::unique_lock lock(m_mutex);
    const FilePtr file = m_files.value(position);
    if (!file)
        return false;
    if (file->done)
        return true;
    ++m_waiting;
    // m_waiting tells settle whether anyone needs waking; the wait gives up after ms, and done is
    // read again under the lock.
    m_doneChanged.wait_for(lock, std::chrono::milliseconds(ms), [&] { return file->done; });
    --m_waiting;
    return file->done;
}

bool RunWorkers::signalWhenDone(int position)
{
    std::lock_guard lock(m_mutex);
    const FilePtr file = m_files.value(position);
    if (!file || file->done)
        return false;
    // settle reads this flag under the same lock, so either it sees the flag or done was already
    // true and false was returned above.
    file->signal = true;
    return true;
}

void RunWorkers::flushProgress(int position)
{
    FilePtr file;
    {
        std::lock_guard lock(m_mutex);
        file = m_files.value(position);
    }
    if (file)
        deliver(file);
}

FileResult RunWorkers::takeResult(int position, PathIdentity* written)
{
    std::lock_guard lock(m_mutex);
    const FilePtr file = m_files.take(position);
    if (!file) {
        // Nothing to say the file was written: never taken for a success.
        FileResult unknown;
        unknown.cancelled = true;
        return unknown;
    }
    if (written)
        *written = file->written;
    return file->result;
}

void RunWorkers::cancelAll()
{
    {
        std::lock_guard lock(m_mutex);
        for (const FilePtr& file : std::as_const(m_files)) {
            file->cancel = true;
            setGate(*file, Gate::Stop);
        }
        // The queue may still hold files that begin or dropAhead already removed from m_files;
        // marking them makes their workers skip the work.
        for (const FilePtr& file : m_queue)
            file->cancel = true;
    }
}

void RunWorkers::work()
{
    for (;;) {
        FilePtr file;
        {
            std::unique_lock lock(m_mutex);
            // Queued files are still drained after stopping is set: a thread returns only once the
            // queue is empty.
            m_queued.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            file = m_queue.front();
            m_queue.pop_front();
            file->taken = true;
        }
        runFile(file);
    }
}

void RunWorkers::runFile(const FilePtr& file)
{
    FileResult result;
    bool deferred = false;
    bool ahead = false;
    {
        std::lock_guard lock(m_mutex);
        ahead = !file->begun;
    }
    if (ahead && !file->cancel && largerThan(file->task.input, AheadLimit)) {
        std::lock_guard lock(m_mutex);
        // begin() tests deferred under the same lock, so either it adopts the file or the file is
        // put off, never both.
        deferred = !file->begun;
        file->deferred = deferred;
    }
    if (deferred) {
        if (const DeferredHook hook = deferredHook)
            hook(file->position);
    }
    if (ahead && !deferred) {
        // Off the window's thread: the run claims the output with these when it gets there.
        PathIdentity input = IdentifyPath(file->task.input);
        PathIdentity output = IdentifyPath(file->task.output);
        std::lock_guard lock(m_mutex);
        file->input = std::move(input);
        file->output = std::move(output);
        file->identified = true;
    }
    if (deferred) {
        result.cancelled = true;
    } else if (file->cancel) {
        result.cancelled = true;
    } else {
        // The last steps (keeping the old target, the rename) stay on this thread: a kept copy
        // of a large target must not hold the window.
        const ReplaceGate mayReplace = [this, file](const std::function<FileResult()>& replace) {
            std::unique_lock lock(m_mutex);
            // Wait means not yet begun; begin() sets Go, while cancelAll, dropAhead or a
            // mismatched begin set Stop.
            file->gateChanged.wait(lock, [&] { return file->gate != Gate::Wait || file->cancel; });
            if (file->gate != Gate::Go || file->cancel)
                return false;
            // The lock is released before replace(), which may take long and must not hold up
            // other workers or the window.
            lock.unlock();
            replace();
            return true;
        };
        try {
            result = m_work(
                file->task.input, file->task.output, file->task.choice,
                [this, file](const FileProgress& progress) { report(file, progress); },
                &file->cancel, mayReplace);
        } catch (const std::exception& error) {
            // Nothing may escape a worker; the run reports it like any failed write.
            result = FileResult();
            result.failed = FailedStep::Write;
            result.description = DescriptionOf(error);
        }
    }
    settle(file, result);
}

void RunWorkers::settle(const FilePtr& file, const FileResult& result)
{
    // A replaced target is a new file: identified here for the claims of the files after it.
    PathIdentity written;
    // Only a written target needs a new identity; a failed, cancelled or skipped file leaves
    // written with an empty path.
    if (result.ok() && !result.skipped) {
        bool identified = false;
        {
            std::lock_guard lock(m_mutex);
            identified = file->identified;
            written.path = file->output.path;
        }
        // Its resolved path is known: only the node is new.
        struct stat st;
        if (!identified)
            written = IdentifyPath(file->task.output);
        else if (::stat(QFile::encodeName(written.path).constData(), &st) == 0)
            written.node = QStringLiteral("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
    }
    bool signal = false;
    bool waiting = false;
    {
        std::lock_guard lock(m_mutex);
        file->written = std::move(written);
        file->result = result;
        file->done = true;
        signal = file->signal;
        waiting = m_waiting > 0;
    }
    if (waiting)
        m_doneChanged.notify_all();
    if (signal) {
        QMetaObject::invokeMethod(
            this,
            [this, file] {
                deliver(file);
                // deliver runs first, so the file's last progress reaches the window before
                // finished().
                emit finished(file->position);
            },
            Qt::QueuedConnection);
    }
}

void RunWorkers::report(const FilePtr& file, const FileProgress& progress)
{
    bool post = false;
    {
        std::lock_guard lock(m_mutex);
        // Only the newest report waits for the window, so a slow window is never flooded; but
        // the first one stays, so that every file shows where its count starts.
        const bool first = file->reports++ == 0;
        // An ahead file only collects its reports; begin() hands them over, and posting starts
        // once it has begun.
        post = file->pending.empty() && file->begun;
        if (file->pending.empty())
            file->firstPending = first;
        // E.g. reports 1, 2 and 3 before a delivery leave [1, 3]: the first stays and the second
        // slot holds the newest.
        if (file->pending.empty() || (file->pending.size() == 1 && file->firstPending))
            file->pending.push_back(progress);
        else
            file->pending.back() = progress;
    }
    if (post)
        QMetaObject::invokeMethod(
            this, [this, file] { deliver(file); }, Qt::QueuedConnection);
}

void RunWorkers::deliver(const FilePtr& file)
{
    std::vector<FileProgress> pending;
    {
        std::lock_guard lock(m_mutex);
        pending.swap(file->pending);
        file->firstPending = false;
    }
    for (const FileProgress& progress : pending)
        emit progressed(file->position, progress);
}

} // namespace cindral
