#include "RunFileJob.h"

#include "ErrorReport.h"

#include <QMutexLocker>
#include <QtConcurrent/QtConcurrentRun>

namespace cindral {

RunFileJob::RunFileJob(FileWork work, QObject* parent) : QObject(parent), m_work(std::move(work)) {}

RunFileJob::~RunFileJob()
{
    cancel();
    wait();
}

void RunFileJob::start(const QString& input, const QString& output, const RemoveChoice& choice)
{
    m_future = QtConcurrent::run([this, input, output, choice] {
        FileResult result;
        try {
            result = m_work(
                input, output, choice, [this](const FileProgress& progress) { report(progress); },
                &m_cancel);
        } catch (const std::exception& error) {
            // Nothing may escape a worker; the run reports it like any failed write.
            result.failed = FailedStep::Write;
            result.description = DescriptionOf(error);
        }
        QMetaObject::invokeMethod(
            this,
            [this, result] {
                deliver();
                m_result = result;
                m_done = true;
                emit finished();
            },
            Qt::QueuedConnection);
    });
}

void RunFileJob::wait()
{
    m_future.waitForFinished();
}

void RunFileJob::report(const FileProgress& progress)
{
    bool post = false;
    {
        QMutexLocker lock(&m_mutex);
        // Only the newest report waits for the window, so a slow window is never flooded; but
        // the first one stays, so that every file shows where its count starts.
        const bool first = m_reports++ == 0;
        post = m_pending.isEmpty();
        if (post)
            m_firstPending = first;
        if (post || (m_pending.size() == 1 && m_firstPending))
            m_pending.append(progress);
        else
            m_pending.last() = progress;
    }
    if (post)
        QMetaObject::invokeMethod(
            this, [this] { deliver(); }, Qt::QueuedConnection);
}

void RunFileJob::deliver()
{
    QList<FileProgress> pending;
    {
        QMutexLocker lock(&m_mutex);
        pending.swap(m_pending);
        m_firstPending = false;
    }
    for (const FileProgress& progress : pending)
        emit progressed(progress);
}

} // namespace cindral
