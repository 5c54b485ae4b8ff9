#include "Form1.h"

#include "ErrorReport.h"
#include "FileListModel.h"
#include "PathHelpers.h"
#include "ProgressBar.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QRadioButton>

// The processing run over the file list. Each file is worked on by a worker while the click
// procedure waits in a local event loop, so the window paints and answers input meanwhile.

namespace cindral {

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
        runFile(trap, input, output);
    }

    trap.step(208, [&] {
        if (busy)
            endBusy();
    });
    trap.step(210, [&] { m_progressBar->setProgressValue(0.0); });
    trap.step(212, [&] { showRunText(QStringLiteral("Progress Bar")); });
    m_runKeep.reset(); // the record is complete before anyone can ask to undo it
    // Closing the window ends the program: no box after that.
    if (!m_runCancelled)
        trap.step(214, [&] { m_dialogs.message(QStringLiteral("Done.")); });
    m_running = false;
}

void Form1::runFile(Trap& trap, const QString& input, const QString& output)
{
    const RemoveChoice choice = currentChoice();
    const QString name = FileNameOfPath(input);
    RunKeep* const keep = m_runKeep.get();
    RunFileJob job(m_fileWork ? m_fileWork
                              : [keep](const QString& input, const QString& output,
                                       const RemoveChoice& choice, const ProgressSink& progress,
                                       const std::atomic<bool>* cancel) {
                                    return ProcessFileKeeping(input, output, choice, progress,
                                                              cancel, keep, true);
                                });
    connect(&job, &RunFileJob::progressed, this, [&](const FileProgress& progress) {
        if (choice.option != RemoveOption::Option3 || progress.line <= 0)
            return;
        const QString text = QStringLiteral("Removing comma [%1] %2 of %3")
                                 .arg(name)
                                 .arg(progress.line)
                                 .arg(progress.lineCount);
        // Reports repeat a line when a read ends in the same one; show each text once.
        if (text != m_progressBar->progressText())
            trap.step(172, [&] { showRunText(text); });
    });
    QEventLoop loop;
    connect(&job, &RunFileJob::finished, &loop, &QEventLoop::quit);

    m_runJob = &job;
    job.start(input, output, choice);
    loop.exec();
    m_runJob = nullptr;
    if (!job.isDone()) {
        // The application is quitting: the target keeps its old content.
        m_runCancelled = true;
        job.cancel();
        job.wait();
        return;
    }

    const FileResult result = job.result();
    if (result.cancelled)
        m_runCancelled = true;
    else if (result.failed == FailedStep::Read)
        trap.report(120, result.description);
    else if (result.failed == FailedStep::Write)
        trap.report(202, result.description);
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
    // The file being worked on is abandoned, its target untouched; the run then ends.
    if (m_running) {
        m_runCancelled = true;
        if (m_runJob)
            m_runJob->cancel();
    }
    QWidget::closeEvent(event);
}

} // namespace cindral
