/*
 * The file list's context menu and its three actions: preview the changes, undo the last run, open
 * the output folder. setupFileListMenu builds the menu and routes right clicks and the MenuKeys
 * filter to ShowFileListMenu; it must run before ShowFileListMenu, which uses m_fileListMenu
 * without a null check. PreviewChanges_Click makes one PreviewWindow on first use, fed by
 * previewInput, and tells it of every change to the controls or the list. UndoLastRun_Click shows
 * a summary from undoQuestion, then runs UndoLastRun on a worker thread while a local event loop
 * keeps the window responsive, with m_running and the busy state held for the whole time.
 */
#include "Form1.h"

#include "Dialogs.h"
#include "FileListModel.h"
#include "FileListView.h"
#include "ListReorder.h"
#include "PathHelpers.h"
#include "PreviewWindow.h"

#include <QComboBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QtConcurrent/QtConcurrentRun>

// The file list's context menu: right click, the Menu key or Shift+F10.

namespace cindral {

namespace {

// Opens the menu from the keyboard; parented to the view, so it goes away with it.
class MenuKeys : public QObject
{
public:
    MenuKeys(FileListView* view, Form1* form) : QObject(view), m_view(view), m_form(form) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only key presses on the watched list are handled; every other event passes on untouched.
        if (watched != m_view || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keypad is masked out, so Ctrl+Shift+F10 or Alt+Shift+F10 does not count as Shift+F10.
        const bool shiftF10 = key->key() == Qt::Key_F10 &&
                              (key->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier;
        if (key->key() != Qt::Key_Menu && !shiftF10)
            return false;
        // Under the current item, as a keyboard menu opens; the list's corner without one.
        QPoint at(0, 0);
        const QModelIndex current = m_view->currentIndex();
        // visualRect is in viewport coordinates, the same ones ShowFileListMenu maps to global;
        // returning true keeps the key from the list.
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
    // At most ten lines are listed: with 13 files left alone, ten lines follow with "and 3 more".
    constexpr int Shown = 10;
    QStringList lines;
    for (qsizetype i = 0; i < result.leftAlone.size() && i < Shown; ++i)
        lines.append(result.leftAlone[i].first + QStringLiteral(": ") + result.leftAlone[i].second);
    if (result.leftAlone.size() > Shown)
        lines.append(QStringLiteral("and %1 more").arg(result.leftAlone.size() - Shown));
    return lines.join(QLatin1Char('\n'));
}

// Where the last run wrote: the one folder of all its outputs, or the folder they share.
QString outputFolderOf(const QList<LastRunEntry>& entries)
{
    QString folder;
    for (const LastRunEntry& entry : entries) {
        QString own = QFileInfo(entry.target).path();
        // folder stays null until the first entry, so an empty list gives a null string.
        if (folder.isNull()) {
            folder = own;
            continue;
        }
        // Climbs folder one level at a time until own equals it or lies under it, stopping at a
        // one-character path such as "/". Example: /a/b/x and /a/c/y give /a/b, then /a, where
        // "/a/c" starts with "/a/".
        while (folder != own && !own.startsWith(folder + QLatin1Char('/')) && folder.size() > 1)
            folder = QFileInfo(folder).path();
    }
    return folder;
}

QString undoQuestion(const QList<LastRunEntry>& entries)
{
    qsizetype putBack = 0;
    qsizetype deleted = 0;
    for (const LastRunEntry& entry : entries) {
        if (entry.kind == LastRunEntry::Kept)
            ++putBack;
        else if (entry.kind == LastRunEntry::Created)
            ++deleted;
    }
    QStringList lines{QStringLiteral("Undo the last run?"), QString()};
    if (putBack > 0)
        lines.append(putBack == 1
                         ? QStringLiteral("1 file will be put back as it was before the run.")
                         : QStringLiteral("%1 files will be put back as they were before the run.")
                               .arg(putBack));
    if (deleted > 0)
        lines.append(deleted == 1 ? QStringLiteral("1 file the run created will be deleted.")
                                  : QStringLiteral("%1 files the run created will be deleted.")
                                        .arg(deleted));
    // Entries that are neither Kept nor Created are the files the run could not keep.
    const qsizetype notKept = entries.size() - putBack - deleted;
    if (notKept > 0)
        lines.append(notKept == 1
                         ? QStringLiteral("1 file could not be kept and stays as it is.")
                         : QStringLiteral("%1 files could not be kept and stay as they are.")
                               .arg(notKept));
    lines.append(QStringLiteral("Output folder: ") + outputFolderOf(entries));
    return lines.join(QLatin1Char('\n'));
}

// The option, replacement and scope as the window shows them.
QString describe(const RemoveChoice& choice, QRadioButton* option, QComboBox* replacement,
                 QLineEdit* custom, QComboBox* where)
{
    if (!option)
        return QStringLiteral("no remove option chosen");
    QString text = option->text().remove(QLatin1Char('&'));
    // Only options 1 and 2 have a replacement list; for the others just the option's caption is
    // described.
    if (replacement) {
        text += QStringLiteral(" ") + replacement->currentText();
        // The custom box's text is added only when the choice itself is ReplaceCustom, not when
        // the list merely shows that item.
        if (choice.replacement == ReplaceCustom)
            text += QStringLiteral(" \"%1\"").arg(custom->text());
        text += QStringLiteral("; where: ") + where->currentText();
    }
    return text;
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
    // Recomputed on every opening, since the last-run record is read from storage each time and
    // can appear or vanish between openings.
    if (auto* undo = m_fileListMenu->findChild<QAction*>(QStringLiteral("UndoLastRun")))
        undo->setEnabled(!m_running && !ReadLastRun().isEmpty());
    m_fileListMenu->popup(m_listView->viewport()->mapToGlobal(viewportPos));
}

PreviewInput Form1::previewInput() const
{
    PreviewInput input;
    input.choice = currentChoice();
    QRadioButton* option = nullptr;
    // The first checked option of 1..4, or null when none is checked.
    for (int n = 1; n <= 4 && !option; ++n) {
        if (this->option(n)->isChecked())
            option = this->option(n);
    }
    QComboBox* replacement = option == m_option1 ? m_combo1 : option == m_option2 ? m_combo2 : nullptr;
    // Option 1 pairs with text2; any other option gets text3, which describe ignores when
    // replacement is null.
    input.description = describe(input.choice, option, replacement,
                                 option == m_option1 ? m_text2 : m_text3, m_combo3);
    // The list's items are numbered from 1 to count.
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
    // m_preview is a QPointer, so it turns null once the window is destroyed and the next click
    // makes a new one.
    if (!m_preview) {
        m_preview = new PreviewWindow([this] { return previewInput(); }, this);
        // Whatever the count depends on: the preview then says whether it is out of date.
        PreviewWindow* preview = m_preview;
        // Each connection has the preview as its context, so all of them drop when the window is
        // destroyed.
        const auto changed = [preview] { preview->sourceChanged(); };
        for (int n = 1; n <= 4; ++n)
            connect(option(n), &QRadioButton::toggled, preview, changed);
        for (QComboBox* combo : {m_combo1, m_combo2, m_combo3})
            connect(combo, &QComboBox::currentIndexChanged, preview, changed);
        for (QLineEdit* box : {m_text1, m_text2, m_text3})
            connect(box, &QLineEdit::textChanged, preview, changed);
        connect(m_fileList, &QAbstractItemModel::dataChanged, preview, changed);
        connect(m_fileList, &QAbstractItemModel::rowsInserted, preview, changed);
        connect(m_fileList, &QAbstractItemModel::rowsRemoved, preview, changed);
        connect(m_fileList, &QAbstractItemModel::modelReset, preview, changed);
    } else {
        // An existing window is told to recompute from the current controls instead of being
        // remade.
        m_preview->refresh();
    }
    m_preview->show();
    m_preview->raise();
    m_preview->activateWindow();
}

void Form1::UndoLastRun_Click()
{
    // An undo never starts while a run or another undo goes on.
    if (m_running)
        return;
    const QList<LastRunEntry> entries = ReadLastRun();
    if (entries.isEmpty())
        return;
    if (!m_dialogs.question(undoQuestion(entries)))
        return;

    // Copies of large files take a while: off the UI thread, as a run.
    m_running = true;
    beginBusy();
    QFutureWatcher<UndoResult> watcher;
    QEventLoop loop;
    connect(&watcher, &QFutureWatcher<UndoResult>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run([] { return UndoLastRun(); }));
    // The loop is entered only if the worker has not finished yet; waitForFinished then makes sure
    // the result exists before it is read.
    if (!watcher.isFinished())
        loop.exec();
    watcher.waitForFinished();
    const UndoResult result = watcher.result();
    endBusy();
    m_running = false;
    // A refusal wins over everything else: it means no file was touched, whatever else the result
    // holds.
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
    // The folder box is checked first, so a missing folder gets its own message rather than a
    // failed file manager start.
    if (!FolderExists(folder)) {
        m_dialogs.message(QStringLiteral("Folder does not exist. Please select another folder."));
        return;
    }
    if (!m_dialogs.openFolder(folder))
        m_dialogs.message(QStringLiteral("No file manager could be started to show the output "
                                         "folder:\n\n") +
                          folder);
}

} // namespace cindral
