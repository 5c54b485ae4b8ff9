#pragma once

#include <QFuture>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QStringList>

#include <atomic>
#include <functional>

namespace cindral {

class FileListModel;

// Fills the file list in the order things were asked for: single files at once, whole trees
// walked on a worker thread and appended folder by folder as they are found. A job waits for
// every earlier one, so the items of a drop keep the drop's order and a second drop lands after
// the first. Belongs to the UI thread.
class IntakeQueue : public QObject
{
    Q_OBJECT

public:
    explicit IntakeQueue(FileListModel* list, QObject* parent = nullptr);
    // Stops a walk at its next folder and waits for it; nothing more is appended.
    ~IntakeQueue() override;

    void addFile(const QString& path);
    void addFiles(const QStringList& paths);
    // Every file of the tree with the extension ("*" for all). `done` runs on the UI thread
    // once the tree's last items are in the list.
    void addTree(const QString& rootFolder, const QString& extension,
                 std::function<void()> done = {});

    bool isIdle() const { return !m_walking && m_jobs.isEmpty(); }

signals:
    // A walk's failure other than a folder that can't be listed; shown by the window.
    void walkFailed(int line, const QString& description);

private:
    struct Job
    {
        QString path;
        bool tree = false;
        QString extension;
        std::function<void()> done;
    };

    void startNext();
    void startWalk(const Job& job);
    void walkFinished();
    // Worker side: hands one folder's files over; at most one drain is pending at a time, so
    // a tree of many small folders costs few events.
    void deliver(const QStringList& files);
    void drain();

    QPointer<FileListModel> m_list;
    QQueue<Job> m_jobs;
    bool m_walking = false;
    std::function<void()> m_walkDone;
    QFuture<void> m_walk;
    std::atomic<bool> m_cancel{false};

    QMutex m_pendingLock;
    QStringList m_pending;
    bool m_drainPosted = false;
};

} // namespace cindral
