#include "Form1.h"

#include "Dialogs.h"
#include "ErrorReport.h"
#include "FileListModel.h"
#include "IntakeBrowse.h"
#include "IntakeQueue.h"
#include "PathHelpers.h"

// Adding files: by dialog, a whole folder, or dropped on the list.

namespace cindral {

namespace {

const QString kForm1 = QStringLiteral("Form1");

} // namespace

IntakeQueue* Form1::intakeQueue()
{
    if (m_intake)
        return m_intake;
    m_intake = new IntakeQueue(m_fileList, this);
    m_intake->setObjectName(QStringLiteral("IntakeQueue"));
    connect(m_intake, &IntakeQueue::walkFailed, this, [this](int line, const QString& description) {
        Trap(m_dialogs, QStringLiteral("AddFolder"), QStringLiteral("GetSubDirectories2016"),
             QStringLiteral("Brackwen2021/08/31"))
            .report(line, description);
    });
    return m_intake;
}

void Form1::PushButton1_Click()
{
    Trap trap(m_dialogs, kForm1, QStringLiteral("PushButton1_Click"));
    QStringList chosen;
    // Qt's "*.*" would hide names without a dot; "*" shows every file.
    trap.step(112, [&] {
        chosen = m_dialogs.openFileNames(
            QStringLiteral("Add File(s) - Hold Ctrl or Shift to select multiple files"),
            QStringLiteral("All Files (*)"));
    });
    if (chosen.isEmpty())
        return;
    // Through the queue, so the files land after a walk that is still adding a dropped folder.
    const int line = chosen.size() == 1 ? 122 : 140;
    trap.step(line, [&] { intakeQueue()->addFiles(chosen); });
}

void Form1::PushButton3_Click()
{
    Trap trap(m_dialogs, kForm1, QStringLiteral("PushButton3_Click"));
    QString extension;
    trap.step(100, [&] {
        extension = m_dialogs.inputText(
            QStringLiteral("Enter file extension to load:\n\n"
                           "(* for all files, txt for all txt files, doc for all doc files, etc.)"),
            m_settings.text(QStringLiteral("Extension"), QStringLiteral("*")));
        if (!extension.isEmpty())
            m_settings.setText(QStringLiteral("Extension"), extension);
    });
    if (extension.isEmpty())
        return;

    QString folder;
    trap.step(104, [&] {
        folder = BrowseForFolder(m_dialogs, QStringLiteral("Please select folder:"),
                                 m_settings.text(QStringLiteral("LastFolder"), QString()));
    });
    if (folder.isEmpty())
        return;
    trap.step(333, [&] { m_settings.setText(QStringLiteral("LastFolder"), folder); });

    const bool busy = trap.step(112, [&] { beginBusy(); });
    const auto done = [this, busy] {
        if (busy)
            endBusy();
    };
    // The walk goes on in the background; the hourglass stays until its last items are in.
    if (!trap.step(116, [&] { intakeQueue()->addTree(folder, extension, done); }))
        trap.step(136, done);
}

void Form1::OLEDragDrop(const QStringList& paths)
{
    // No trap and no hourglass: a dropped folder fills the list in the background while the
    // window stays usable.
    IntakeQueue* queue = intakeQueue();
    for (const QString& path : paths) {
        if (FolderExists(path))
            queue->addTree(path, QStringLiteral("*"));
        else
            queue->addFile(path);
    }
}

} // namespace cindral
