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
#include <QElapsedTimer>
#include <QFile>
#include <QFutureWatcher>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QShortcut>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <map>
#include <utility>
#include <vector>

#include <sys/stat.h>

// The processing run over the file list. The files are worked on by a few worker threads; the
// run itself is driven by the window's event loop (their signals, short slices of work), never
// by an event loop of its own, so a dialog opened meanwhile (the tip, a file dialog) does not
// hold it up.

namespace cindral {

namespace {

// Each small file ends with a wait for the device: more files than cores overlap their waits.
constexpr int RunThreads = 16;
// Files met done one after another are taken in slices this long, the window answering between.
constexpr qint64 SliceMs = 15;
// A file done ahead only has its target to replace: met without a turn of the event loop.
constexpr int ShortWaitMs = 5;
// Names listed in the final box, of each kind.
constexpr qsizetype Listed = 10;

QString withName(const QString& description, const QString& input)
{
    return description + QStringLiteral(": ") + FileNameOfPath(input);
}

QString files(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count);
}

void appendList(QString& text, const QString& heading, const QStringList& items)
{
    if (items.isEmpty())
        return;
    text += QStringLiteral("\n\n") + heading;
    for (qsizetype i = 0; i < std::min(Listed, items.size()); ++i)
        text += QLatin1Char('\n') + items[i];
    if (items.size() > Listed)
        text += QStringLiteral("\nand %1 more").arg(items.size() - Listed);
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

qint64 sizeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)
               ? qint64(st.st_size)
               : 0;
}

// A double-click on Start Removing is one request: its second click would stop the run the
// first one began. The second click is the one whose press came with the double-click event.
class NoDoubleClick : public QObject
{
public:
    using QObject::QObject;

    // True once for the click that ends a double-click.
    bool takeSecondClick() { return std::exchange(m_second, false); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonDblClick) {
            m_second = true;
        } else if (event->type() == QEvent::MouseButtonRelease && m_second) {
            // The click comes out of this release, if at all; either way the mark ends with it.
            QTimer::singleShot(0, this, [this] { m_second = false; });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_second = false;
};

} // namespace

// The final box of a run.
struct RunSummary
{
    bool stopped = false;
    int listed = 0; // positions the run was to walk
    int cleaned = 0;
    QStringList failed;   // "description: name", as reported
    QStringList skipped;  // names
    int inPlace = 0;      // inputs replaced by their own output
    int inPlaceKept = -1; // of those, how many an undo can put back; -1: all
    QString recordFailure; // why the run's record could not be written

    QString text() const
    {
        const QString head = stopped ? QStringLiteral("Stopped.") : QStringLiteral("Done.");
        QString text = head;
        if (stopped || !failed.isEmpty() || !skipped.isEmpty()) {
            text += QLatin1Char(' ') + files(cleaned) + QStringLiteral(" cleaned");
            if (!failed.isEmpty())
                text += QStringLiteral(", %1 failed").arg(failed.size());
            if (!skipped.isEmpty())
                text += QStringLiteral(", %1 skipped (not a text file)").arg(skipped.size());
            const qsizetype notDone = listed - cleaned - failed.size() - skipped.size();
            if (stopped && notDone > 0)
                text += QStringLiteral(", %1 not done").arg(notDone);
            text += QLatin1Char('.');
        }
        appendList(text, QStringLiteral("Failed:"), failed);
        appendList(text, QStringLiteral("Skipped (not a text file):"), skipped);
        if (inPlace > 0) {
            text += QStringLiteral("\n\n") +
                    (inPlace == 1 ? QStringLiteral("1 file was cleaned in place.")
                                  : QStringLiteral("%1 files were cleaned in place.").arg(inPlace));
            if (inPlaceKept < 0 || inPlaceKept == inPlace)
                text += inPlace == 1 ? QStringLiteral(" Undo Last Run puts it back.")
                                     : QStringLiteral(" Undo Last Run puts them back.");
            else if (inPlaceKept > 0)
                text += QStringLiteral(" Undo Last Run puts back %1 of them.").arg(inPlaceKept);
            else
                text += inPlace == 1 ? QStringLiteral(" Undo Last Run can't put it back.")
                                     : QStringLiteral(" Undo Last Run can't put them back.");
        }
        if (!recordFailure.isEmpty()) {
            QString failure = RecordFailureText(recordFailure);
            failure[0] = failure[0].toUpper();
            text += QStringLiteral("\n\n") + failure + QLatin1Char('.');
        }
        return text;
    }
};

// One run of the window, from the first file to the final box. It walks positions 1 to n; the
// files are worked on by its workers, a few ahead of their turn.
//
// A file is started ahead only while nothing the run reads has changed since (any change of the
// list or of a control drops them all), and only when no file before it that is still in work
// has its name: an output is named after its input, and a path through a folder link or a mount
// keeps the name, so files of other names can't read what an earlier one writes (files behind
// links or with several names never go ahead).
//
// Failures: the first is reported as usual; the report of the second offers to collect the rest
// silently; the final box counts and names them.
class FileRun : public QObject
{
public:
    FileRun(Form1& window, int n, FileWork work, QFuture<RunKeep*> keep)
        : m_window(window), m_list(window.m_fileList), m_n(n),
          m_workers(std::make_unique<RunWorkers>(std::move(work), RunThreads)), m_trap(*this),
          m_keepMade(keep)
    {
        m_summary.listed = n;
        m_texts = m_list->items();
        // Identifying and sizing every waiting input takes a few system calls each: done on
        // other threads.
        m_initial.reserve(size_t(m_texts.size()));
        for (const QString& text : std::as_const(m_texts))
            m_initial.push_back({text, 0});
        m_pendingAdded = QtConcurrent::map(m_initial, [this](Initial& item) {
            m_claims.addPending(item.text);
            item.size = sizeOf(item.text);
        });
        m_pendingWatcher.setFuture(m_pendingAdded);
        connect(&m_pendingWatcher, &QFutureWatcher<void>::finished, this, &FileRun::advance);
        m_keepWatcher.setFuture(m_keepMade);
        connect(&m_keepWatcher, &QFutureWatcher<RunKeep*>::finished, this, &FileRun::advance);
        watchChanges();
        connect(m_workers.get(), &RunWorkers::progressed, this,
                [this](int at, const FileProgress& progress) { progressed(at, progress); });
        connect(m_workers.get(), &RunWorkers::finished, this, [this](int at) {
            if (at != m_position || !m_waiting)
                return;
            m_waiting = false;
            endFile();
            advance();
        });
        m_stopKey = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
        m_stopKey->setContext(Qt::WindowShortcut);
        connect(m_stopKey, &QShortcut::activated, this, [this] { stop(); });
    }

    ~FileRun() override
    {
        delete m_stopKey;
        m_pendingAdded.cancel();
        m_pendingAdded.waitForFinished();
        takeKeep();
        m_closed.waitForFinished();
    }

    void start() { advance(); }

    // The file in work is abandoned, its target kept; the run then ends. `quietly`: without the
    // final box, as the window is closing.
    void stop(bool quietly = false)
    {
        if (m_ended)
            return;
        m_quiet = m_quiet || quietly;
        m_summary.stopped = true;
        if (m_workers)
            m_workers->cancelAll();
        // A file in work ends through its worker; else the run ends at the next turn.
        if (!m_waiting)
            QTimer::singleShot(0, this, &FileRun::advance);
    }

    // The window goes: nothing more is shown, no file replaces its target from now on.
    void abandon()
    {
        m_ended = true;
        if (m_workers)
            m_workers->cancelAll();
        m_pendingAdded.cancel();
        m_pendingAdded.waitForFinished();
        m_workers.reset();
        takeKeep();
    }

    void fail(int line, const QString& description)
    {
        if (!m_failedHere) {
            m_failedHere = true;
            QString listed = description;
            if (!m_name.isEmpty() && !description.endsWith(QStringLiteral(": ") + m_name))
                listed = withName(description, m_name);
            m_summary.failed.append(listed);
        }
        if (m_collect)
            return;
        const QString text =
            ErrorReportText(description, QString::fromLatin1(kErrorTag), QStringLiteral("Form1"),
                            QStringLiteral("PushButton2_Click"), line);
        if (m_reportsShown++ == 0)
            m_window.m_dialogs.errorReport(text);
        else
            m_collect = m_window.m_dialogs.errorReportOrCollect(text);
    }

private:
    struct Initial
    {
        QString text;
        qint64 size = 0;
    };
    struct Ahead
    {
        FileTask task;
        quint64 epoch = 0;
        QString name; // case folded: some file systems ignore case
        bool plain = false;
    };
    // Every failure of a step of the run goes through the run's own reports.
    class RunTrap : public Trap
    {
    public:
        explicit RunTrap(FileRun& run)
            : Trap(run.m_window.m_dialogs, QStringLiteral("Form1"),
                   QStringLiteral("PushButton2_Click")),
              m_run(run)
        {
        }
        void report(int line, const QString& description) override
        {
            m_run.fail(line, description);
        }

    private:
        FileRun& m_run;
    };

    // Takes the files from the next position on, as long as each is met done within a short
    // wait and the slice lasts; then waits for the begun file's end or the next turn.
    void advance()
    {
        if (m_inAdvance || m_waiting || m_ended)
            return;
        if (!m_pendingReady) {
            if (!m_pendingAdded.isFinished() || !m_keepMade.isFinished())
                return; // a watcher calls again
            takeKeep();
            pendingReady();
        }
        m_inAdvance = true;
        QElapsedTimer slice;
        slice.start();
        for (;;) {
            if (m_summary.stopped || m_position >= m_n) {
                m_inAdvance = false;
                finish();
                return;
            }
            if (slice.elapsed() >= SliceMs) {
                QTimer::singleShot(0, this, &FileRun::advance);
                break;
            }
            if (!beginFile(m_position + 1))
                continue;
            RunWorkers& workers = *m_workers;
            if (!workers.waitDone(m_position, ShortWaitMs) && workers.signalWhenDone(m_position)) {
                m_waiting = true;
                break;
            }
            endFile();
        }
        m_inAdvance = false;
    }

    // Steps 106 to 116 and the claim for `position`; true when the file was handed to a worker.
    bool beginFile(int position)
    {
        m_position = position;
        m_failedHere = false;
        m_name.clear();
        m_fillBase = m_doneWeight;
        // Removal is refused during a run, so a missing position can't normally happen.
        if (position > m_list->count())
            return false;
        QString input;
        if (!m_trap.step(106, [&] { input = m_list->itemText(position); }))
            return false;
        m_name = FileNameOfPath(input);
        m_waited = false;
        m_trap.step(108, [&] { showFill(0.0); });
        m_trap.step(110, [&] {
            m_window.showRunText(QStringLiteral("Processing: ") + NameAfterLastBackslash(input) +
                                 fileOf());
        });
        m_trap.step(114, [&] {
            if (!m_busy) {
                m_window.beginBusy();
                m_busy = true;
            }
        });
        QString output;
        if (!m_trap.step(116, [&] { output = OutputPathFor(m_window.m_text1->text(), input); }))
            return false;
        m_task = FileTask{input, output, m_window.currentChoice()};
        if (!claim(position, m_task)) {
            m_workers->dropAhead();
            fail(202, withName(RunClaims::collisionText(), input));
            return false;
        }
        m_workers->begin(position, m_task, m_epoch);
        m_ahead.erase(m_ahead.begin(), m_ahead.lower_bound(position));
        Ahead& current = m_ahead[position];
        if (!(current.task == m_task) || current.epoch != m_epoch)
            current = aheadFor(m_task);
        startAhead(position);
        return true;
    }

    void endFile()
    {
        RunWorkers& workers = *m_workers;
        workers.flushProgress(m_position);
        PathIdentity written;
        const FileResult result = workers.takeResult(m_position, &written);
        if (result.ok() && !result.skipped) {
            if (written.path.isEmpty())
                m_claims.recordWritten(m_claim);
            else
                m_claims.recordWritten(m_claim, written);
        }
        m_ahead.erase(m_position);
        m_doneWeight += weight(m_position);
        m_fillBase = m_doneWeight;
        showFill(0.0);

        const QString& input = m_task.input;
        if (result.cancelled) {
            // Only a Stop abandons a begun file; anything else must not pass unseen.
            if (!m_summary.stopped)
                fail(202, withName(QStringLiteral("Not written"), input));
        } else if (result.failed == FailedStep::Read) {
            fail(120, withName(result.description, input));
        } else if (result.failed == FailedStep::Write) {
            fail(202, withName(result.description, input));
        } else if (result.skipped) {
            m_summary.skipped.append(m_name);
            m_trap.step(110, [&] {
                m_window.showRunText(QStringLiteral("Skipped (not a text file): ") + m_name);
            });
        } else if (!m_failedHere) {
            ++m_summary.cleaned;
            if (m_claim.input.sameFile(m_claim.output))
                m_inPlace.insert(m_task.output);
        }
    }

    void finish()
    {
        if (m_ended)
            return;
        m_ended = true;
        Form1& window = m_window;
        // No worker is left to replace a file once the run's record is closed.
        abandon();
        delete m_stopKey;
        m_stopKey = nullptr;

        m_trap.step(208, [&] {
            if (m_busy)
                window.endBusy();
        });
        m_trap.step(210, [&] { window.m_progressBar->setProgressValue(0.0); });
        m_trap.step(212, [&] { window.showRunText(QString()); });
        window.showStartCaption();
        // Closing the record writes and syncs it: off this thread. The run counts as going on
        // until it is complete, so no undo can be asked for before.
        m_summary.inPlace = int(m_inPlace.size());
        m_closed = QtConcurrent::run([keep = window.m_runKeep.release(), inPlace = m_inPlace] {
            const int kept = inPlace.isEmpty() ? -1 : keptCount(keep, inPlace);
            QString failure;
            if (keep) {
                keep->finish();
                failure = keep->recordFailure();
            }
            delete keep;
            return Closed{kept, failure};
        });
        connect(&m_closedWatcher, &QFutureWatcher<Closed>::finished, this, &FileRun::closed);
        m_closedWatcher.setFuture(m_closed);
    }

    void closed()
    {
        Form1& window = m_window;
        m_summary.inPlaceKept = m_closed.result().kept;
        m_summary.recordFailure = m_closed.result().recordFailure;
        // Closing the window ends the program: no box after that.
        if (!m_quiet)
            m_trap.step(214, [&] { window.m_dialogs.message(m_summary.text()); });
        window.m_running = false;
        window.m_run.release();
        deleteLater();
    }

    // The run's record, once made, belongs to the window.
    void takeKeep()
    {
        if (m_keepTaken)
            return;
        m_keepMade.waitForFinished();
        m_keepTaken = true;
        m_window.m_runKeep.reset(m_keepMade.result());
    }

    // How many of the inputs cleaned in place the record can put back.
    static int keptCount(RunKeep* keep, const QSet<QString>& inPlace)
    {
        if (!keep || !keep->isRecording())
            return 0;
        keep->finish();
        int kept = 0;
        for (const LastRunEntry& entry : ReadLastRun()) {
            if (entry.kind == LastRunEntry::Kept && inPlace.contains(entry.target))
                ++kept;
        }
        return kept;
    }

    QString fileOf() const { return QStringLiteral(" (file %1 of %2)").arg(m_position).arg(m_n); }

    qint64 weight(int position) const
    {
        // One byte more than its size, so that empty files count too.
        const size_t at = size_t(position - 1);
        return (at < m_initial.size() ? m_initial[at].size : 0) + 1;
    }

    // The bar's fill: the bytes of the files done, and `part` of the current file's.
    void showFill(double part)
    {
        const double total = double(std::max<qint64>(m_totalWeight, 1));
        const double done = double(m_fillBase) + part * double(weight(m_position));
        m_window.m_progressBar->setProgressValue(std::clamp(done / total, 0.0, 1.0) * 100.0);
    }

    void progressed(int at, const FileProgress& progress)
    {
        if (at != m_position)
            return;
        // Another run of the program has the file: said until this one gets it.
        if (progress.waiting || m_waited) {
            m_waited = progress.waiting;
            const QString text =
                progress.waiting ? QStringLiteral("Waiting for another run on ") + m_name
                                 : QStringLiteral("Processing: ") + m_name + fileOf();
            m_trap.step(172, [&] { m_window.showRunText(text); });
        }
        if (progress.bytesTotal > 0)
            showFill(double(progress.bytesDone) / double(progress.bytesTotal));
        if (m_task.choice.option != RemoveOption::Option3 || progress.line <= 0)
            return;
        const QString text =
            QStringLiteral("Removing comma [%1] line %2 of %3")
                .arg(m_name, QString::number(progress.line), QString::number(progress.lineCount)) +
            fileOf();
        // Reports repeat a line when a read ends in the same one; show each text once.
        if (text != m_window.m_progressBar->progressText())
            m_trap.step(172, [&] { m_window.showRunText(text); });
    }

    // The run got to `position`: false when its output is refused.
    bool claim(int position, const FileTask& task)
    {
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
            ahead->second.epoch == m_epoch && m_workers->identities(position, &input, &output))
            m_claim = m_claims.claim(input, output);
        else
            m_claim = m_claims.claim(task.input, task.output);
        if (m_claim.refused)
            m_ahead.erase(position);
        return !m_claim.refused;
    }

    // Starts the files expected after `position`, as far as they may go ahead.
    void startAhead(int position)
    {
        if (m_aheadEpoch != m_epoch) {
            m_workers->dropAhead();
            m_ahead.erase(m_ahead.upper_bound(position), m_ahead.end());
            m_aheadEpoch = m_epoch;
        }
        for (int j = position + 1; j <= std::min(m_n, m_list->count()); ++j) {
            if (m_ahead.count(j))
                continue;
            if (!m_workers->canStartAhead())
                return;
            Ahead ahead;
            try {
                const QString input = m_list->itemText(j);
                ahead = aheadFor(FileTask{input, OutputPathFor(m_window.m_text1->text(), input),
                                          m_window.currentChoice()});
            } catch (const std::exception&) {
                return;
            }
            if (!ahead.plain)
                return;
            for (const auto& [k, earlier] : m_ahead) {
                if (k < j && (!earlier.plain || earlier.name == ahead.name))
                    return;
            }
            if (!m_workers->startAhead(j, ahead.task, m_epoch))
                return;
            m_ahead.emplace(j, std::move(ahead));
        }
    }

    Ahead aheadFor(const FileTask& task) const
    {
        Ahead ahead;
        ahead.task = task;
        ahead.epoch = m_epoch;
        ahead.name = FileNameOfPath(task.input).toCaseFolded();
        ahead.plain = plainFile(task.input) && plainFile(task.output);
        return ahead;
    }

    void pendingReady()
    {
        m_pendingReady = true;
        m_totalWeight = 0;
        for (int position = 1; position <= m_n; ++position)
            m_totalWeight += weight(position);
        QStringList initial;
        initial.reserve(qsizetype(m_initial.size()));
        for (const Initial& item : m_initial)
            initial.append(item.text);
        if (m_texts == initial)
            return;
        // The list changed meanwhile: the claims learn the difference.
        QHash<QString, int> difference;
        for (const QString& text : std::as_const(m_texts))
            ++difference[text];
        for (const QString& text : std::as_const(initial))
            --difference[text];
        for (auto it = difference.cbegin(); it != difference.cend(); ++it) {
            for (int i = 0; i < it.value(); ++i)
                m_claims.addPending(it.key());
            for (int i = 0; i > it.value(); --i)
                m_claims.removePending(it.key());
        }
    }

    void watchChanges()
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
        for (QLineEdit* edit : m_window.findChildren<QLineEdit*>())
            connect(edit, &QLineEdit::textChanged, this, changed);
        for (QComboBox* combo : m_window.findChildren<QComboBox*>())
            connect(combo, &QComboBox::currentIndexChanged, this, changed);
        for (QAbstractButton* button : m_window.findChildren<QAbstractButton*>())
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

    Form1& m_window;
    FileListModel* m_list;
    const int m_n;
    std::unique_ptr<RunWorkers> m_workers;
    RunTrap m_trap;
    QShortcut* m_stopKey = nullptr; // Escape stops the run

    RunClaims m_claims;
    RunClaims::Claim m_claim;
    QStringList m_texts;            // the list as the claims know it
    std::vector<Initial> m_initial; // the list when the run began, with the inputs' sizes
    QFuture<void> m_pendingAdded;
    QFutureWatcher<void> m_pendingWatcher;
    QFuture<RunKeep*> m_keepMade;
    QFutureWatcher<RunKeep*> m_keepWatcher;
    bool m_keepTaken = false;
    struct Closed
    {
        int kept = -1; // how many inputs cleaned in place the record keeps
        QString recordFailure;
    };
    QFuture<Closed> m_closed; // the record closed
    QFutureWatcher<Closed> m_closedWatcher;
    bool m_pendingReady = false;
    int m_claimedUpTo = 0;
    quint64 m_epoch = 0;
    quint64 m_aheadEpoch = 0;
    std::map<int, Ahead> m_ahead; // files in work, by position: the begun one and those ahead

    int m_position = 0; // the file begun last
    FileTask m_task;
    QString m_name;
    bool m_waited = false; // the current file was last shown waiting for another run
    bool m_waiting = false; // for the begun file's worker
    bool m_inAdvance = false;
    bool m_busy = false;
    bool m_ended = false;
    bool m_quiet = false;
    bool m_failedHere = false; // the begun file has failed
    bool m_collect = false;    // failures are only counted from now on
    int m_reportsShown = 0;
    qint64 m_totalWeight = 0;
    qint64 m_doneWeight = 0;
    qint64 m_fillBase = 0;
    QSet<QString> m_inPlace; // outputs that were their own input
    RunSummary m_summary;
};

Form1::~Form1()
{
    // The window goes while a run goes on (the program is quitting): its files are abandoned,
    // their targets kept, and the record closed after the last worker.
    if (m_run)
        m_run->abandon();
    m_run.reset();
    m_runKeep.reset();
}

void Form1::PushButton2_Click()
{
    // While a run goes on the button reads "Stop". During an undo it starts nothing: a second
    // run would write into the files that are being put back.
    if (!m_noDoubleClick) {
        m_noDoubleClick = new NoDoubleClick(this);
        m_pushButton2->installEventFilter(m_noDoubleClick);
    } else if (static_cast<NoDoubleClick*>(m_noDoubleClick)->takeSecondClick()) {
        return;
    }
    if (m_running) {
        if (m_run)
            m_run->stop();
        return;
    }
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
    // What this run replaces is kept, and what the previous run kept is let go.
    // Starting the record writes and syncs: off this thread, ready before the first file begins.
    QFuture<RunKeep*> keep = QtConcurrent::run([] { return new RunKeep(); });
    int n = 0;
    trap.step(104, [&] { n = m_fileList->count(); });
    // The record is in place before a file begins and stays until the last worker has ended.
    FileWork work = m_fileWork
                        ? m_fileWork
                        : [this](const QString& input, const QString& output,
                                 const RemoveChoice& choice, const ProgressSink& progress,
                                 const std::atomic<bool>* cancel, const ReplaceGate& mayReplace) {
                              return ProcessFileKeeping(input, output, choice, progress, cancel,
                                                        m_runKeep.get(), true, mayReplace);
                          };
    m_startCaption = m_pushButton2->text();
    m_startName = m_pushButton2->accessibleName();
    m_pushButton2->setText(QStringLiteral("&Stop"));
    m_pushButton2->setAccessibleName(QStringLiteral("Stop"));
    m_run.reset(new FileRun(*this, n, std::move(work), keep));
    m_run->start();
}

void Form1::showStartCaption()
{
    m_pushButton2->setText(m_startCaption);
    m_pushButton2->setAccessibleName(m_startName);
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
    // The run goes on while the question is open; it may be over by the answer.
    if (m_running && m_run) {
        if (!m_dialogs.question(
                QStringLiteral("A run is going on. Stop it and close the window?"))) {
            event->ignore();
            return;
        }
        // The file in work is abandoned, its target untouched; the run then ends.
        if (m_run)
            m_run->stop(true);
    }
    QWidget::closeEvent(event);
}

void Form1::FileRunDeleter::operator()(FileRun* run) const
{
    delete run;
}

} // namespace cindral
