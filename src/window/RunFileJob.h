#pragma once

#include "FileJob.h"

#include <QFuture>
#include <QList>
#include <QMutex>
#include <QObject>

#include <atomic>
#include <functional>

namespace cindral {

// The per-file work as the run calls it; ProcessFile unless a test wraps it.
using FileWork = std::function<FileResult(const QString& input, const QString& output,
                                          const RemoveChoice& choice, const ProgressSink& progress,
                                          const std::atomic<bool>* cancel)>;

// One file's work on a worker thread. Progress and the end arrive on the thread that owns
// this object, through queued calls, so the window keeps answering meanwhile.
class RunFileJob : public QObject
{
    Q_OBJECT

public:
    explicit RunFileJob(FileWork work, QObject* parent = nullptr);
    // Cancels and waits: the worker never outlives the object its reports go to.
    ~RunFileJob() override;

    void start(const QString& input, const QString& output, const RemoveChoice& choice);
    void cancel() { m_cancel = true; }
    // Blocks until the worker is done; progress still queued is dropped with this object.
    void wait();
    bool isDone() const { return m_done; }
    FileResult result() const { return m_result; }

signals:
    void progressed(const cindral::FileProgress& progress);
    void finished();

private:
    void report(const FileProgress& progress); // worker thread
    void deliver();

    FileWork m_work;
    QFuture<void> m_future;
    std::atomic<bool> m_cancel{false};
    bool m_done = false;
    FileResult m_result;

    QMutex m_mutex;
    QList<FileProgress> m_pending; // guarded by m_mutex
    bool m_firstPending = false;   // the file's first report waits and may not be replaced
    int m_reports = 0;             // worker thread only
};

} // namespace cindral
