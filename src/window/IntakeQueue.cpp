/*
 * Turns add requests into list appends in request order: a run of queued single files goes in as
 * one append, and a tree job holds back every later job while a worker thread walks it. The worker
 * hands folder batches to deliver, which buffers them under a lock and posts at most one drain to
 * the UI thread. walkFinished, posted last by the worker, flushes what is left, runs the job's
 * callback and resumes the queue; m_walking is the gate that keeps later jobs waiting.
 */
#include "IntakeQueue.h"

#include "FileListModel.h"
#include "FolderServices.h"

#include <QMutexLocker>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace cindral {

IntakeQueue::IntakeQueue(FileListModel* list, QObject* parent) : QObject(parent), m_list(list) {}

IntakeQueue::~IntakeQueue()
{
    m_cancel.store(true);
    // The worker only posts events, never waits for this thread, so this can't deadlock; what
    // it posted is dropped with this object.
    m_walk.waitForFinished();
}

void IntakeQueue::addFile(const QString& path)
{
    m_jobs.enqueue({path, false, QString(), {}});
    startNext();
}

void IntakeQueue::addFiles(const QStringList& paths)
{
    for (const QString& path : paths)
        m_jobs.enqueue({path, false, QString(), {}});
    startNext();
}

void IntakeQueue::addTree(const QString& rootFolder, const QString& extension,
                          std::function<void()> done)
{
    m_jobs.enqueue({rootFolder, true, extension, std::move(done)});
    startNext();
}

void IntakeQueue::startNext()
{
    if (m_walking)
        return;
    QStringList files;
    // Takes only the leading run of file jobs; a file queued behind a tree stays queued until that
    // tree is finished.
    while (!m_jobs.isEmpty() && !m_jobs.head().tree)
        files.append(m_jobs.dequeue().path);
    if (!files.isEmpty() && m_list)
        m_list->appendMany(files);
    if (!m_jobs.isEmpty())
        startWalk(m_jobs.dequeue());
}

void IntakeQueue::startWalk(const Job& job)
{
    m_walking = true;
    m_walkDone = job.done;
    const QString root = job.path;
    const QString extension = job.extension;
    // Root and extension are copied into the lambda because `job` refers to a dequeued temporary
    // that is gone once startWalk returns.
    m_walk = QtConcurrent::run([this, root, extension] {
        ListTreeFiles(
            root, extension, [this](const QStringList& files) { deliver(files); },
            [this](const WalkError& error) {
                QMetaObject::invokeMethod(
                    this, [this, error] { emit walkFailed(error.line, error.description); },
                    Qt::QueuedConnection);
            },
            &m_cancel);
        QMetaObject::invokeMethod(this, &IntakeQueue::walkFinished, Qt::QueuedConnection);
    });
}

void IntakeQueue::deliver(const QStringList& files)
{
    if (files.isEmpty())
        return;
    QMutexLocker locker(&m_pendingLock);
    m_pending.append(files);
    if (m_drainPosted)
        return;
    // Set under the lock, so a batch arriving before the drain runs joins m_pending and the one
    // posted drain takes it.
    m_drainPosted = true;
    locker.unlock();
    QMetaObject::invokeMethod(this, &IntakeQueue::drain, Qt::QueuedConnection);
}

void IntakeQueue::drain()
{
    QStringList files;
    {
        QMutexLocker locker(&m_pendingLock);
        files.swap(m_pending);
        // Cleared together with the swap, so a batch delivered after it posts a new drain instead
        // of waiting unseen in m_pending.
        m_drainPosted = false;
    }
    if (!files.isEmpty() && m_list)
        m_list->appendMany(files);
}

void IntakeQueue::walkFinished()
{
    // The worker posted this as its last step, so the wait is short; the drain empties m_pending
    // before `done` runs, so the callback sees the whole tree in the list.
    m_walk.waitForFinished();
    drain();
    m_walking = false;
    // Taken out before the call, so a `done` that queues another tree can set m_walkDone afresh;
    // startNext below then finds m_walking already set.
    const std::function<void()> done = std::exchange(m_walkDone, {});
    if (done)
        done();
    startNext();
}

} // namespace cindral
