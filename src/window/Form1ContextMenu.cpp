#include "Form1.h"

#include "Dialogs.h"
#include "FileListModel.h"
#include "FileListView.h"
#include "ListReorder.h"
#include "PathHelpers.h"
#include "PreviewWindow.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QtConcurrent/QtConcurrentRun>

// The file list's context menu: right click, the Menu key or Shift+F10.

namespace cindral {

namespace {

class MenuKeys : public QObject
{
public:
    MenuKeys(FileListView* view, Form1* form) : QObject(view), m_view(view), m_form(form) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_view || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool shiftF10 = key->key() == Qt::Key_F10 &&
                              (key->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier;
        if (key->key() != Qt::Key_Menu && !shiftF10)
            return false;
        // Under the current item, as a keyboard menu opens; the list's corner without one.
        QPoint at(0, 0);
        const QModelIndex current = m_view->currentIndex();
        if (current.isValid())
            at = m_view->visualRect(current).bottomLeft();
        m_form->ShowFileListMenu(at);
        return true;
    }

private:
    FileListView* m_view;
    Form1* m_form;
};

QString leftAloneText(const UndoResult& result)
{
    constexpr int Shown = 10;
    QStringList lines;
    for (qsizetype i = 0; i < result.leftAlone.size() && i < Shown; ++i)
        lines.append(result.leftAlone[i].first + QStringLiteral(": ") + result.leftAlone[i].second);
    if (result.leftAlone.size() > Shown)
        lines.append(QStringLiteral("and %1 more").arg(result.leftAlone.size() - Shown));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

void Form1::setupFileListMenu()
{
    m_fileListMenu = new QMenu(this);
    m_fileListMenu->setObjectName(QStringLiteral("FileListMenu"));
    auto* preview = m_fileListMenu->addAction(QStringLiteral("Preview Changes"), this,
                                              &Form1::PreviewChanges_Click);
    preview->setObjectName(QStringLiteral("PreviewChanges"));
    auto* undo = m_fileListMenu->addAction(QStringLiteral("Undo Last Run"), this,
                                           &Form1::UndoLastRun_Click);
    undo->setObjectName(QStringLiteral("UndoLastRun"));
    auto* open = m_fileListMenu->addAction(QStringLiteral("Open Output Folder"), this,
                                           &Form1::OpenOutputFolder_Click);
    open->setObjectName(QStringLiteral("OpenOutputFolder"));

    // The menu takes the release of the button that opened it: a drag must not outlive it.
    if (auto* reorder = findChild<ListReorder*>())
        connect(m_fileListMenu, &QMenu::aboutToShow, reorder, &ListReorder::MouseUp);

    m_listView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_listView, &QWidget::customContextMenuRequested, this, &Form1::ShowFileListMenu);
    m_listView->installEventFilter(new MenuKeys(m_listView, this));
}

void Form1::ShowFileListMenu(const QPoint& viewportPos)
{
    if (auto* undo = m_fileListMenu->findChild<QAction*>(QStringLiteral("UndoLastRun")))
        undo->setEnabled(!m_running && !ReadLastRun().isEmpty());
    m_fileListMenu->popup(m_listView->viewport()->mapToGlobal(viewportPos));
}

PreviewInput Form1::previewInput() const
{
    PreviewInput input;
    input.choice = currentChoice();
    for (int i = 1; i <= m_fileList->count(); ++i) {
        input.inputs.append(m_fileList->itemText(i));
        input.outputs.append(OutputPathFor(m_text1->text(), input.inputs.last()));
    }
    return input;
}

PreviewWindow* Form1::previewWindow() const
{
    return m_preview.data();
}

void Form1::PreviewChanges_Click()
{
    if (m_fileList->count() <= 0) {
        m_dialogs.message(QStringLiteral("No files added."));
        return;
    }
    if (!m_preview) {
        m_preview = new PreviewWindow([this] { return previewInput(); }, this);
    } else {
        m_preview->refresh();
    }
    m_preview->show();
    m_preview->raise();
    m_preview->activateWindow();
}

void Form1::UndoLastRun_Click()
{
    if (m_running)
        return;
    const qsizetype files = ReadLastRun().size();
    if (files == 0)
        return;
    const QString question =
        files == 1 ? QStringLiteral("Undo the last run? 1 file will be put back as it was "
                                    "before the run.")
                   : QStringLiteral("Undo the last run? %1 files will be put back as they were "
                                    "before the run.")
                         .arg(files);
    if (!m_dialogs.question(question))
        return;

    // Copies of large files take a while: off the UI thread, as a run.
    m_running = true;
    beginBusy();
    QFutureWatcher<UndoResult> watcher;
    QEventLoop loop;
    connect(&watcher, &QFutureWatcher<UndoResult>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run([] { return UndoLastRun(); }));
    if (!watcher.isFinished())
        loop.exec();
    watcher.waitForFinished();
    const UndoResult result = watcher.result();
    endBusy();
    m_running = false;
    if (!result.refused.isEmpty())
        m_dialogs.message(QStringLiteral("Nothing was undone: %1.").arg(result.refused));
    else if (result.ok())
        m_dialogs.message(QStringLiteral("Undo done."));
    else
        m_dialogs.message(QStringLiteral("Undo done. These files were left alone:\n\n") +
                          leftAloneText(result));
}

void Form1::OpenOutputFolder_Click()
{
    const QString folder = m_text1->text();
    if (!FolderExists(folder)) {
        m_dialogs.message(QStringLiteral("Folder does not exist. Please select another folder."));
        return;
    }
    m_dialogs.openFolder(folder);
}

} // namespace cindral
