#include "Form1.h"

#include "ErrorReport.h"
#include "FileListModel.h"
#include "PathHelpers.h"
#include "ProgressBar.h"
#include "RunClaims.h"
#include "RunWorkers.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QLineEdit>
#include <QRadioButton>
#include <QtConcurrent/QtConcurrentMap>

#include <cerrno>
#include <map>
#include <optional>

#include <sys/stat.h>

// The processing run over the file list. The files are worked on by a few worker threads while
// the click procedure waits in the event loop, so the window paints and answers input meanwhile.

namespace cindral {

namespace {

// Each small file ends with a wait for the device: more files than cores overlap their waits.
constexpr int RunThreads = 16;

QString withName(const QString& description, const QString& input)
{
    return description + QStringLiteral(": ") + FileNameOfPath(input);
}

// The "Done." box, with the files that were left alone as not text.
QString doneText(const QStringList& skipped)
{
    constexpr qsizetype Shown = 10;
    QString text = QStringLiteral("Done.");
    if (skipped.isEmpty())
        return text;
    text += QStringLiteral("\n\nSkipped (not a text file):");
    for (qsizetype i = 0; i < std::min(Shown, skipped.size()); ++i)
        text += QLatin1Char('\n') + skipped[i];
    if (skipped.size() > Shown)
        text += QStringLiteral("\nand %1 more").arg(skipped.size() - Shown);
    return text;
}

// Whether a file can be told apart from the others of the run by its name alone: not a link,
// and a single name. Files that can't are never worked on ahead.
bool plainFile(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT;
    return !S_ISLNK(st.st_mode) && st.st_nlink <= 1;
}

} // namespace

// What one run keeps beside the list: its workers, the claims on its outputs, which inputs still
// wait, and the files started ahead of their turn. A file is started ahead only while nothing
// the run reads has changed since (any change of the list or of a control drops them all), and
// only when no file before it that is still in work has its name: an output is named after its
// input, and a path through a folder link or a mount keeps the name, so files of other names
// can't read what an earlier one writes (files behind links or with several names never go ahead).
class FileRun : public QObject
{
public:
    FileRun(Form1& window, FileListModel* list, FileWork work,
            std::function<FileTask(const QString&)> taskFor)
        : m_list(list), m_workers(std::move(work), RunThreads), m_taskFor(std::move(taskFor))
    {
        m_texts = list->items();
        // Identifying every waiting input takes a few system calls each: done on other threads.
        m_initial = m_texts;
        m_pendingAdded = QtConcurrent::map(m_initial, [this](QString& text) {
            m_claims.addPending(text);
        });
        watchChanges(window);
    }

    ~FileRun() override
    {
        m_pendingAdded.cancel();
        m_pendingAdded.waitForFinished();
    }

    RunWorkers& workers() { return m_workers; }

    // The run got to `position`: false when its output is refused.
    bool claim(int position, const FileTask& task)
    {
        waitForPending();
        m_claimedUpTo = position;
        // Changed since the run read it: what stands there now no longer waits, the text read does.
        const QString now = m_texts.value(position - 1);
        if (now != task.input) {
            m_claims.removePending(now);
            m_claims.addPending(task.input);
        }
        PathIdentity input;
        PathIdentity output;
        const auto ahead = m_ahead.find(position);
        if (ahead != m_ahead.end() && ahead->second.task == task &&
            ahead->second.epoch == m_epoch && m_workers.identities(position, &input, &output))
            m_claim = m_claims.claim(input, output);
        else
            m_claim = m_claims.claim(task.input, task.output);
        if (m_claim.refused)
            m_ahead.erase(position);
        return !m_claim.refused;
    }

    void begin(int position, const FileTask& task)
    {
        m_workers.begin(position, task, m_epoch);
        m_ahead.erase(m_ahead.begin(), m_ahead.lower_bound(position));
        Ahead& current = m_ahead[position];
        if (!(current.task == task) || current.epoch != m_epoch)
            current = aheadFor(task);
    }

    // Starts the files expected after `position`, as far as they may go ahead.
    void startAhead(int position, int n)
    {
        if (m_aheadEpoch != m_epoch) {
            m_workers.dropAhead();
            m_ahead.erase(m_ahead.upper_bound(position), m_ahead.end());
            m_aheadEpoch = m_epoch;
        }
        for (int j = position + 1; j <= std::min(n, m_list->count()); ++j) {
            if (m_ahead.count(j))
                continue;
            if (!m_workers.canStartAhead())
                return;
            Ahead ahead;
            try {
                ahead = aheadFor(m_taskFor(m_list->itemText(j)));
            } catch (const std::exception&) {
                return;
            }
            if (!ahead.plain)
                return;
            for (const auto& [k, earlier] : m_ahead) {
                if (k < j && (!earlier.plain || earlier.name == ahead.name))
                    return;
            }
            if (!m_workers.startAhead(j, ahead.task, m_epoch))
                return;
            m_ahead.emplace(j, std::move(ahead));
        }
    }

    void finished(int position, const FileResult& result, const PathIdentity& written)
    {
        if (result.ok() && !result.skipped) {
            if (written.path.isEmpty())
                m_claims.recordWritten(m_claim);
            else
                m_claims.recordWritten(m_claim, written);
        }
        m_ahead.erase(position);
    }

private:
    struct Ahead
    {
        FileTask task;
        quint64 epoch = 0;
        QString name; // case folded: some file systems ignore case
        bool plain = false;
    };

    Ahead aheadFor(const FileTask& task) const
    {
        Ahead ahead;
        ahead.task = task;
        ahead.epoch = m_epoch;
        ahead.name = FileNameOfPath(task.input).toCaseFolded();
        ahead.plain = plainFile(task.input) && plainFile(task.output);
        return ahead;
    }

    void waitForPending()
    {
        if (m_pendingReady)
            return;
        if (!m_pendingAdded.isFinished()) {
            QEventLoop loop;
            QFutureWatcher<void> watcher;
            connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
            watcher.setFuture(m_pendingAdded);
            if (!m_pendingAdded.isFinished())
                loop.exec();
            m_pendingAdded.waitForFinished();
        }
        m_pendingReady = true;
        if (m_texts == m_initial)
            return;
        // The list changed meanwhile: the claims learn the difference.
        QHash<QString, int> difference;
        for (const QString& text : std::as_const(m_texts))
            ++difference[text];
        for (const QString& text : std::as_const(m_initial))
            --difference[text];
        for (auto it = difference.cbegin(); it != difference.cend(); ++it) {
            for (int i = 0; i < it.value(); ++i)
                m_claims.addPending(it.key());
            for (int i = 0; i > it.value(); --i)
                m_claims.removePending(it.key());
        }
    }

    void watchChanges(Form1& window)
    {
        const auto changed = [this] { ++m_epoch; };
        connect(m_list, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& top, const QModelIndex& bottom) {
                    ++m_epoch;
                    for (int row = top.row(); row <= bottom.row(); ++row)
                        setText(row, m_list->itemText(row + 1));
                });
        connect(m_list, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) {
                    ++m_epoch;
                    for (int row = first; row <= last; ++row) {
                        m_texts.insert(row, m_list->itemText(row + 1));
                        if (m_pendingReady && row + 1 > m_claimedUpTo)
                            m_claims.addPending(m_texts[row]);
                    }
                });
        connect(m_list, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int first, int last) {
                    ++m_epoch;
                    for (int row = last; row >= first; --row) {
                        if (m_pendingReady && row + 1 > m_claimedUpTo)
                            m_claims.removePending(m_texts[row]);
                        m_texts.removeAt(row);
                    }
                });
        connect(m_list, &QAbstractItemModel::modelReset, this, [this] {
            ++m_epoch;
            if (m_pendingReady) {
                for (qsizetype row = m_claimedUpTo; row < m_texts.size(); ++row)
                    m_claims.removePending(m_texts[row]);
            }
            m_texts = m_list->items();
            if (m_pendingReady) {
                for (qsizetype row = m_claimedUpTo; row < m_texts.size(); ++row)
                    m_claims.addPending(m_texts[row]);
            }
        });
        connect(m_list, &QAbstractItemModel::layoutChanged, this, changed);
        // Every control the run reads, and any added beside them.
        for (QLineEdit* edit : window.findChildren<QLineEdit*>())
            connect(edit, &QLineEdit::textChanged, this, changed);
        for (QComboBox* combo : window.findChildren<QComboBox*>())
            connect(combo, &QComboBox::currentIndexChanged, this, changed);
        for (QAbstractButton* button : window.findChildren<QAbstractButton*>())
            connect(button, &QAbstractButton::toggled, this, changed);
    }

    void setText(int row, const QString& text)
    {
        if (row >= m_texts.size() || m_texts[row] == text)
            return;
        if (m_pendingReady && row + 1 > m_claimedUpTo) {
            m_claims.removePending(m_texts[row]);
            m_claims.addPending(text);
        }
        m_texts[row] = text;
    }

    FileListModel* m_list;
    RunWorkers m_workers;
    std::function<FileTask(const QString&)> m_taskFor;
    RunClaims m_claims;
    RunClaims::Claim m_claim;
    QStringList m_texts;   // the list as the claims know it
    QStringList m_initial; // the list when the run began, until its inputs are all pending
    QFuture<void> m_pendingAdded;
    bool m_pendingReady = false;
    int m_claimedUpTo = 0;
    quint64 m_epoch = 0;
    quint64 m_aheadEpoch = 0;
    std::map<int, Ahead> m_ahead; // files in work, by position: the begun one and those ahead
};

void Form1::PushButton2_Click()
{
    // A second run would write into the files this one is still writing.
    if (m_running)
        return;
    Trap trap(m_dialogs, QStringLiteral("Form1"), QStringLiteral("PushButton2_Click"));

    bool empty = true;
    trap.step(100, [&] { empty = m_fileList->count() <= 0; });
    if (empty) {
        trap.step(218, [&] { m_dialogs.message(QStringLiteral("No files added.")); });
        return;
    }
    bool folder = false;
    trap.step(102, [&] { folder = FolderExists(m_text1->text()); });
    if (!folder) {
        trap.step(216, [&] {
            m_dialogs.message(
                QStringLiteral("Folder does not exist. Please select another folder."));
        });
        return;
    }

    m_running = true;
    m_runCancelled = false;
    // What this run replaces is kept, and what the previous run kept is let go.
    m_runKeep = std::make_unique<RunKeep>();
    bool busy = false;
    int n = 0;
    trap.step(104, [&] { n = m_fileList->count(); });
    RunKeep* const keep = m_runKeep.get();
    const FileWork work =
        m_fileWork ? m_fileWork
                   : [keep](const QString& input, const QString& output,
                            const RemoveChoice& choice, const ProgressSink& progress,
                            const std::atomic<bool>* cancel, const ReplaceGate& mayReplace) {
                         return ProcessFileKeeping(input, output, choice, progress, cancel, keep,
                                                   true, mayReplace);
                     };
    // Ends with the loop: no worker is left to replace a file once the run's record is closed.
    std::optional<FileRun> run;
    run.emplace(*this, m_fileList, work, [this](const QString& input) {
        return FileTask{input, OutputPathFor(m_text1->text(), input), currentChoice()};
    });
    m_run = &*run;
    QStringList skipped;
    for (int i = 1; i <= n && !m_runCancelled; ++i) {
        // Removal is refused during a run, so a missing position can't normally happen.
        if (i > m_fileList->count())
            continue;
        QString input;
        if (!trap.step(106, [&] { input = m_fileList->itemText(i); }))
            continue;
        trap.step(108, [&] {
            m_progressBar->setProgressValue(double(i) / double(m_fileList->count()) * 100.0);
        });
        trap.step(110, [&] {
            showRunText(QStringLiteral("Processing: ") + NameAfterLastBackslash(input));
        });
        trap.step(112, [&] { QCoreApplication::processEvents(); });
        if (m_runCancelled)
            break;
        trap.step(114, [&] {
            if (!busy) {
                beginBusy();
                busy = true;
            }
        });
        QString output;
        if (!trap.step(116, [&] { output = OutputPathFor(m_text1->text(), input); }))
            continue;
        runFile(trap, *run, i, n, FileTask{input, output, currentChoice()}, skipped);
    }
    m_run = nullptr;
    run.reset();

    trap.step(208, [&] {
        if (busy)
            endBusy();
    });
    trap.step(210, [&] { m_progressBar->setProgressValue(0.0); });
    trap.step(212, [&] { showRunText(QStringLiteral("Progress Bar")); });
    // The record is complete before anyone can ask to undo it.
    m_runKeep->finish();
    const QString recordFailure = m_runKeep->recordFailure();
    m_runKeep.reset();
    // Closing the window ends the program: no box after that.
    if (!m_runCancelled)
        trap.step(214, [&] {
            QString text = doneText(skipped);
            if (!recordFailure.isEmpty()) {
                QString failure = RecordFailureText(recordFailure);
                failure[0] = failure[0].toUpper();
                text += QStringLiteral("\n\n") + failure + QLatin1Char('.');
            }
            m_dialogs.message(text);
        });
    m_running = false;
}

void Form1::runFile(Trap& trap, FileRun& run, int position, int n, const FileTask& task,
                    QStringList& skipped)
{
    const QString name = FileNameOfPath(task.input);
    if (!run.claim(position, task)) {
        run.workers().dropAhead();
        trap.report(202, withName(RunClaims::collisionText(), task.input));
        return;
    }
    RunWorkers& workers = run.workers();
    const bool lines = task.choice.option == RemoveOption::Option3;
    bool waited = false;
    const auto connection = connect(&workers, &RunWorkers::progressed, this,
                                    [&](int at, const FileProgress& progress) {
        // Another run of the program has the file: said until this one gets it.
        if (at == position && (progress.waiting || waited)) {
            waited = progress.waiting;
            const QString text = progress.waiting
                                     ? QStringLiteral("Waiting for another run on ") + name
                                     : QStringLiteral("Processing: ") + name;
            trap.step(172, [&] { showRunText(text); });
        }
        if (at != position || !lines || progress.line <= 0)
            return;
        const QString text = QStringLiteral("Removing comma [%1] %2 of %3")
                                 .arg(name, QString::number(progress.line),
                                      QString::number(progress.lineCount));
        // Reports repeat a line when a read ends in the same one; show each text once.
        if (text != m_progressBar->progressText())
            trap.step(172, [&] { showRunText(text); });
    });
    run.begin(position, task);
    run.startAhead(position, n);
    // A file done ahead only has its target to replace: met without the event loop.
    constexpr int ShortWaitMs = 5;
    if (!workers.waitDone(position, ShortWaitMs) && workers.signalWhenDone(position)) {
        QEventLoop loop;
        connect(&workers, &RunWorkers::finished, &loop, [&](int at) {
            if (at == position)
                loop.quit();
        });
        loop.exec();
    }
    workers.flushProgress(position);
    disconnect(connection);
    if (!workers.isDone(position)) {
        // The application is quitting: no target is replaced from now on.
        m_runCancelled = true;
        workers.cancelAll();
        return;
    }

    PathIdentity written;
    const FileResult result = workers.takeResult(position, &written);
    run.finished(position, result, written);
    if (result.cancelled)
        m_runCancelled = true;
    else if (result.failed == FailedStep::Read)
        trap.report(120, withName(result.description, task.input));
    else if (result.failed == FailedStep::Write)
        trap.report(202, withName(result.description, task.input));
    else if (result.skipped) {
        skipped.append(name);
        trap.step(110, [&] { showRunText(QStringLiteral("Skipped (not a text file): ") + name); });
    }
}

RemoveChoice Form1::currentChoice() const
{
    RemoveChoice choice;
    const auto withList = [&](RemoveOption option, const QComboBox* combo,
                              const QLineEdit* custom) {
        choice.option = option;
        choice.replacement = combo->currentIndex();
        // No position chosen counts as the default.
        if (m_combo3->currentIndex() > 0)
            choice.where = Where(m_combo3->currentIndex());
        if (choice.replacement == ReplaceCustom)
            choice.customText = custom->text().toLocal8Bit();
    };
    if (m_option1->isChecked())
        withList(RemoveOption::Option1, m_combo1, m_text2);
    else if (m_option2->isChecked())
        withList(RemoveOption::Option2, m_combo2, m_text3);
    else if (m_option3->isChecked())
        choice.option = RemoveOption::Option3;
    else if (m_option4->isChecked())
        choice.option = RemoveOption::Option4;
    return choice;
}

void Form1::showRunText(const QString& text)
{
    m_progressBar->setProgressText(text);
    emit progressTextShown(m_progressBar->progressValue(), text);
}

void Form1::closeEvent(QCloseEvent* event)
{
    // The files in work are abandoned, their targets untouched; the run then ends.
    if (m_running) {
        m_runCancelled = true;
        if (m_run)
            m_run->workers().cancelAll();
    }
    QWidget::closeEvent(event);
}

} // namespace cindral
