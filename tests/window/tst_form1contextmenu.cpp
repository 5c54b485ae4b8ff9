/*
 * Qt Test cases for Form1's file-list context menu: how the menu opens, Undo Last Run against the
 * record a run leaves, Open Output Folder, and the Preview window. init gives each test a fresh
 * WindowFixture and two temporary folders, one for input and output files and one set as
 * XDG_STATE_HOME, so every test keeps its record apart and cleanup drops all three. start() points
 * the output box at the files folder and picks option 4, then a test adds paths to fileList() and
 * clicks PushButton2 to run. Dialogs are answered from queues on the fixture and their texts are
 * read back afterwards to check what the window said.
 */
#include "FileListModel.h"
#include "FileListView.h"
#include "LastRun.h"
#include "PreviewWindow.h"
#include "TestFiles.h"
#include "WindowTestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTextEdit>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

#include <future>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using cindral::Form1;
using cindral::test::readAll;
using cindral::test::writeFile;

class TestForm1ContextMenu : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void menuOpensByMouseMenuKeyAndShiftF10_data();
    void menuOpensByMouseMenuKeyAndShiftF10();
    void undoAfterAWindowRunPutsEveryFileBack();
    void undoAsksFirstAndNoKeepsTheRun();
    void undoIsDisabledWithNothingToUndoAndDuringARun();
    void undoNamesTheFilesItLeftAlone();
    void whileAnotherHoldsTheRecordARunKeepsNothingAndUndoIsRefused();
    void aRecordThatCannotBeWrittenIsSaidAfterDone();
    void openOutputFolderGoesThroughTheDialogs();
    void previewListsTheChangesOfEveryFileAndWritesNothing();

private:
    Form1& start();
    QString file(const QString& name, const QByteArray& data, unsigned mode = 0644);
    QAction* action(const char* name) const;
    void openMenu();

    // Rebuilt in init for every test so no window, answer queue or recorded dialog carries over
    // between tests.
    std::unique_ptr<WindowFixture> m_fixture;
    // Holds the input files made by file() and is the output folder that start() types into Text1.
    std::unique_ptr<QTemporaryDir> m_files;
    // Used as XDG_STATE_HOME, so the last-run record and its lock file live here and vanish with
    // the test.
    std::unique_ptr<QTemporaryDir> m_state;
};

void TestForm1ContextMenu::init()
{
    m_fixture = std::make_unique<WindowFixture>();
    m_files = std::make_unique<QTemporaryDir>();
    m_state = std::make_unique<QTemporaryDir>();
    QVERIFY(m_fixture->isValid() && m_files->isValid() && m_state->isValid());
    // Set before any window starts, so each later window and ReadLastRun look for the record under
    // this test's folder.
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_state->path()));
}

void TestForm1ContextMenu::cleanup()
{
    // The fixture goes first, so its window is gone before the folders it worked in are removed.
    m_fixture.reset();
    m_files.reset();
    m_state.reset();
}

// Option 4 is the choice whose run strips double quotes, as the undo test shows with "\"a\",1\n"
// becoming "a,1\n".
Form1& TestForm1ContextMenu::start()
{
    Form1& window = m_fixture->start();
    window.text1()->setText(m_files->path());
    window.option(4)->click();
    return window;
}

// Makes sub folders as needed and sets the permission bits, which lets undo be checked for
// restoring them. A failure is only warned about, so the test's own later compare is what fails.
QString TestForm1ContextMenu::file(const QString& name, const QByteArray& data, unsigned mode)
{
    const QString path = m_files->filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!writeFile(path, data) || ::chmod(QFile::encodeName(path).constData(), mode) != 0)
        qWarning("cannot write %s", qPrintable(path));
    return path;
}

QAction* TestForm1ContextMenu::action(const char* name) const
{
    // Actions are found by object name among the menu's children, whether or not the menu is
    // showing.
    return m_fixture->window->fileListMenu()->findChild<QAction*>(QLatin1String(name));
}

void TestForm1ContextMenu::openMenu()
{
    m_fixture->window->ShowFileListMenu(QPoint(5, 5));
}

void TestForm1ContextMenu::menuOpensByMouseMenuKeyAndShiftF10_data()
{
    QTest::addColumn<QString>("how");
    // Each row names one way of opening the menu; the test body maps it to a real event.
    QTest::newRow("right click") << "mouse";
    QTest::newRow("Menu key") << "menu";
    QTest::newRow("Shift+F10") << "shift-f10";
}

void TestForm1ContextMenu::menuOpensByMouseMenuKeyAndShiftF10()
{
    QFETCH(QString, how);
    Form1& window = start();
    QVERIFY(m_fixture->show());
    // One item gives the mouse row a real row to click on.
    window.fileList()->append(file("a.csv", "x"));
    cindral::FileListView* list = window.listView();
    list->setFocus();
    QVERIFY(!window.fileListMenu()->isVisible());

    if (how == "mouse") {
        // The centre of the first row, in viewport coordinates; the event also carries that point
        // mapped to global coordinates.
        const QPoint at = list->visualRect(list->model()->index(0, 0)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &event);
    } else if (how == "menu") {
        QTest::keyClick(list, Qt::Key_Menu);
    } else {
        QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
    }
    // Polled, since the menu can appear only after the event has been processed.
    QTRY_VERIFY(window.fileListMenu()->isVisible());
    QStringList texts;
    for (const QAction* a : window.fileListMenu()->actions())
        texts.append(a->text());
    // The exact order of the three actions is part of the check.
    QCOMPARE(texts, QStringList({"Preview Changes", "Undo Last Run", "Open Output Folder"}));
    window.fileListMenu()->hide();
    // F10 alone is no menu key.
    QTest::keyClick(list, Qt::Key_F10);
    QVERIFY(!window.fileListMenu()->isVisible());
}

void TestForm1ContextMenu::undoAfterAWindowRunPutsEveryFileBack()
{
    Form1& window = start();
    // Modes other than the default 0644 make it visible whether undo puts the permission bits
    // back.
    const QString a = file("in/a.csv", "\"a\",1\n", 0600);
    const QString b = file("in/b.csv", "\"b\"", 0755);
    // This file lies outside the output folder, so the run writes a new in/c.csv and leaves the
    // input as it is.
    const QString outside = file("elsewhere/c.csv", "\"c\"");
    window.text1()->setText(m_files->filePath("in"));
    for (const QString& f : {a, b, outside})
        window.fileList()->append(f);
    // PushButton2 starts the run; the one "Done." box proves it finished before the checks.
    window.pushButton(2)->click();
    QCOMPARE(m_fixture->dialogs.messages(), QStringList{"Done."});
    QCOMPARE(readAll(a), "a,1\n");
    QCOMPARE(readAll(m_files->filePath("in/c.csv")), "c");

    openMenu();
    QVERIFY(action("UndoLastRun")->isEnabled());
    // Answers yes to the question that undo asks before doing anything.
    m_fixture->dialogs.questionAnswers.enqueue(true);
    action("UndoLastRun")->trigger();

    // All three files count, including in/c.csv, which the run made and undo removes again.
    QCOMPARE(m_fixture->dialogs.textsOf("question"),
             QStringList{"Undo the last run? 3 files will be put back as they were before the run."});
    QCOMPARE(m_fixture->dialogs.messages(), QStringList({"Done.", "Undo done."}));
    QCOMPARE(readAll(a), "\"a\",1\n");
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(a).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, 0600u);
    QCOMPARE(::stat(QFile::encodeName(b).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, 0755u);
    QCOMPARE(readAll(b), "\"b\"");
    QVERIFY(!QFile::exists(m_files->filePath("in/c.csv")));
    QCOMPARE(readAll(outside), "\"c\"");
    // After undo the window is idle again, with the default pointer.
    QVERIFY(!window.isRunning());
    QCOMPARE(window.pointer(), Form1::kPointerDefault);

    // Taken back once: nothing is left to undo.
    openMenu();
    QVERIFY(!action("UndoLastRun")->isEnabled());
}

void TestForm1ContextMenu::undoAsksFirstAndNoKeepsTheRun()
{
    Form1& window = start();
    const QString a = file("a.csv", "\"a\"");
    window.fileList()->append(a);
    window.pushButton(2)->click();

    // A "no" answer must leave the cleaned file and the one-entry record untouched.
    m_fixture->dialogs.questionAnswers.enqueue(false);
    window.UndoLastRun_Click();
    QCOMPARE(m_fixture->dialogs.textsOf("question"),
             QStringList{"Undo the last run? 1 file will be put back as it was before the run."});
    QCOMPARE(readAll(a), "a");
    QCOMPARE(cindral::ReadLastRun().size(), 1);
}

void TestForm1ContextMenu::undoIsDisabledWithNothingToUndoAndDuringARun()
{
    Form1& window = start();
    openMenu();
    QVERIFY(!action("UndoLastRun")->isEnabled());
    QVERIFY(action("OpenOutputFolder")->isEnabled());

    // A first run leaves something to undo; during a second one the menu refuses it.
    window.fileList()->append(file("a.csv", "\"a\""));
    window.pushButton(2)->click();
    openMenu();
    QVERIFY(action("UndoLastRun")->isEnabled());
    window.fileListMenu()->hide();

    // Starts true, so the check also fails if the work is never called.
    bool enabledDuringRun = true;
    window.setFileWork([&](const QString& input, const QString& output,
                           const cindral::RemoveChoice& choice,
                           const cindral::ProgressSink& progress, const std::atomic<bool>* cancel,
                           const cindral::ReplaceGate& mayReplace) {
        // The work blocks until the queued call has run in the window's event loop, so the menu is
        // read while this run is surely in progress.
        std::promise<void> looked;
        QMetaObject::invokeMethod(
            &window,
            [&] {
                openMenu();
                enabledDuringRun = action("UndoLastRun")->isEnabled();
                window.fileListMenu()->hide();
                looked.set_value();
            },
            Qt::QueuedConnection);
        looked.get_future().wait();
        // Then the real file work runs, so the run ends as a normal one.
        return cindral::ProcessFile(input, output, choice, progress, cancel, mayReplace);
    });
    window.pushButton(2)->click();
    // Read only after the click returns, once the run is over.
    QVERIFY(!enabledDuringRun);
}

void TestForm1ContextMenu::undoNamesTheFilesItLeftAlone()
{
    Form1& window = start();
    const QString a = file("a.csv", "\"a\"");
    const QString b = file("b.csv", "\"b\"");
    window.fileList()->append(a);
    window.fileList()->append(b);
    window.pushButton(2)->click();
    // A change after the run makes undo leave b.csv alone and say so.
    QVERIFY(writeFile(b, "edited after the run"));

    m_fixture->dialogs.questionAnswers.enqueue(true);
    window.UndoLastRun_Click();

    QCOMPARE(readAll(a), "\"a\"");
    QCOMPARE(readAll(b), "edited after the run");
    // The second message names the file by its canonical path with the reason.
    QCOMPARE(m_fixture->dialogs.messages().value(1),
             "Undo done. These files were left alone:\n\n" + QFileInfo(b).canonicalFilePath() +
                 ": changed since the run");
}

void TestForm1ContextMenu::whileAnotherHoldsTheRecordARunKeepsNothingAndUndoIsRefused()
{
    Form1& window = start();
    const QString a = file("a.csv", "\"a\"");
    const QString b = file("b.csv", "\"b\"");
    window.fileList()->append(a);
    window.pushButton(2)->click();

    // Another process (cindral-cli) working on the record now.
    const int held = ::open(QFile::encodeName(cindral::LastRunFolder() + "/lock").constData(),
                            O_RDONLY | O_CLOEXEC);
    // Holding an exclusive flock on the record's lock file, as another process working on the
    // record would, is what the window must respect.
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX), 0);
    window.fileList()->clear();
    window.fileList()->append(b);
    // This run still cleans b.csv and says "Done.", but leaves the first run's record as it was.
    window.pushButton(2)->click();
    QCOMPARE(m_fixture->dialogs.messages(), QStringList({"Done.", "Done."}));
    QCOMPARE(readAll(b), "b");
    m_fixture->dialogs.questionAnswers.enqueue(true);
    window.UndoLastRun_Click();
    // Refused while the lock is held, and a.csv keeps the cleaned content.
    QCOMPARE(m_fixture->dialogs.messages().value(2),
             "Nothing was undone: another Cindral run or undo is in progress.");
    QCOMPARE(readAll(a), "a");
    QVERIFY(!window.isRunning());

    // Once it is done, the record is the first run's, untouched by the second.
    ::close(held);
    m_fixture->dialogs.questionAnswers.enqueue(true);
    window.UndoLastRun_Click();
    // With the lock released, undo takes back the first run only; b.csv stays cleaned.
    QCOMPARE(m_fixture->dialogs.messages().value(3), "Undo done.");
    QCOMPARE(readAll(a), "\"a\"");
    QCOMPARE(readAll(b), "b");
}

// The state folder's disk fills during the run: the file is cleaned all the same, and the box
// after the run says that this run can't be undone.
void TestForm1ContextMenu::aRecordThatCannotBeWrittenIsSaidAfterDone()
{
    // Mounting needs root, so other users skip the test.
    if (::geteuid() != 0)
        QSKIP("mounting a small tmpfs needs root");
    const QByteArray mnt = QFile::encodeName(m_files->filePath("mnt"));
    QVERIFY(QDir().mkpath(QFile::decodeName(mnt)));
    // A 256 KiB tmpfs holds both the files and the state folder, so filling it starves the record
    // of space.
    if (::mount("tmpfs", mnt.constData(), "tmpfs", 0, "size=256k") != 0)
        QSKIP("cannot mount a tmpfs");
    // Detaches the mount on every exit, including an early return from a failed check.
    const auto unmount = qScopeGuard([&] { ::umount2(mnt.constData(), MNT_DETACH); });
    qputenv("XDG_STATE_HOME", mnt + "/state");
    Form1& window = start();
    window.text1()->setText(QFile::decodeName(mnt));
    const QString a = QFile::decodeName(mnt + "/a.csv");
    const QString b = QFile::decodeName(mnt + "/b.csv");
    QVERIFY(writeFile(a, "\"a\""));
    QVERIFY(writeFile(b, "\"b\""));
    window.fileList()->append(a);
    window.pushButton(2)->click();
    QCOMPARE(m_fixture->dialogs.messages(), QStringList{"Done."});

    // Full, but for the one page b.csv's new content takes.
    const int filler = ::open((mnt + "/filler").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(filler >= 0);
    // Whole pages are written until a write falls short; cutting one page off then leaves about
    // one page free, e.g. 63 full pages kept as 62.
    const QByteArray page(4096, 'f');
    qint64 size = 0;
    while (::write(filler, page.constData(), page.size()) == page.size())
        size += page.size();
    QCOMPARE(::ftruncate(filler, size - page.size()), 0);
    ::close(filler);
    window.fileList()->clear();
    window.fileList()->append(b);
    window.pushButton(2)->click();
    // The run still reports done, then adds that this run can't be undone and why.
    QCOMPARE(m_fixture->dialogs.messages().value(1),
             "Done.\n\nThe last run's record could not be written: Disk full; undo will not be "
             "possible.");
    QCOMPARE(readAll(b), "b");
}

void TestForm1ContextMenu::openOutputFolderGoesThroughTheDialogs()
{
    Form1& window = start();
    openMenu();
    // With an existing folder, the fixture records one openFolder call with its path.
    action("OpenOutputFolder")->trigger();
    QCOMPARE(m_fixture->dialogs.textsOf("openFolder"), QStringList{m_files->path()});

    // For a missing folder the window opens nothing and shows a message instead.
    window.text1()->setText(m_files->filePath("missing"));
    action("OpenOutputFolder")->trigger();
    QCOMPARE(m_fixture->dialogs.textsOf("openFolder").size(), 1);
    QCOMPARE(m_fixture->dialogs.messages(),
             QStringList{"Folder does not exist. Please select another folder."});
}

namespace {

QStringList rowsOf(const QTableWidget* table)
{
    QStringList rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c)
            cells.append(table->item(r, c) ? table->item(r, c)->text() : QString("<none>"));
        cells[0] = QFileInfo(cells[0]).fileName();
        rows.append(cells.join(" | "));
    }
    return rows;
}

} // namespace

void TestForm1ContextMenu::previewListsTheChangesOfEveryFileAndWritesNothing()
{
    Form1& window = start();
    QVERIFY(QDir(m_files->path()).mkpath("out"));
    window.text1()->setText(m_files->filePath("out"));
    QByteArray big;
    // 20000 lines with one comma inside quotes and two outside.
    for (int i = 0; i < 20000; ++i)
        big += "\"x, y\",z,\r\n";
    // A text file, the big file, a file with a NUL byte, a path that doesn't exist, and a second
    // a.csv in a sub folder.
    const QStringList files{file("a.csv", "a,b,c\n"), file("big.csv", big),
                            file("binary.dat", QByteArray("a,\0b", 4)),
                            m_files->filePath("missing.csv"), file("sub/a.csv", "d,e")};
    for (const QString& f : files)
        window.fileList()->append(f);
    window.option(1)->click();
    // Option 1 with semi-colon counts every comma: a.csv's two, and three per big.csv line times
    // 20000 lines gives 60000.
    window.combo1()->setCurrentIndex(cindral::ReplaceSemiColon);

    openMenu();
    action("PreviewChanges")->trigger();
    cindral::PreviewWindow* preview = window.previewWindow();
    QVERIFY(preview);
    QCOMPARE(preview->windowTitle(), "Preview");
    // Not modal, so the option clicks below still reach the main window.
    QVERIFY(!preview->isModal());
    // Counting finishes later, so the check polls until it is done.
    QTRY_VERIFY(preview->isCounted());
    QCOMPARE(rowsOf(preview->table()),
             QStringList({"a.csv | 2 | ", "big.csv | 60000 | ", "binary.dat |  | not a text file",
                          "missing.csv |  | cannot be read: File not found",
                          "a.csv |  | same name as another file of the run"}));

    // Selecting a row shows a sample with the old line marked "-" and the new one marked "+".
    QSignalSpy shown(preview, &cindral::PreviewWindow::sampleShown);
    preview->table()->selectRow(0);
    QVERIFY(shown.wait());
    const QString sample = preview->sample()->toPlainText();
    QVERIFY2(sample.contains("Line 1") && sample.contains("- a,b,c") &&
                 sample.contains("+ a;b;c"),
             qPrintable(sample));

    // Refresh takes the choice as it is then.
    window.option(4)->click();
    preview->refreshButton()->click();
    QTRY_VERIFY(preview->isCounted());
    // Option 4 counts quote marks: none in a.csv, two per big.csv line, 40000 in all.
    QCOMPARE(rowsOf(preview->table()).mid(0, 2), QStringList({"a.csv | 0 | ", "big.csv | 40000 | "}));
    window.option(3)->click();
    preview->refreshButton()->click();
    QTRY_VERIFY(preview->isCounted());
    QCOMPARE(rowsOf(preview->table()).mid(0, 2), QStringList({"a.csv | 1 | ", "big.csv | 20000 | "}));

    preview->close();
    // Polled, as the window is let go only after it closes.
    QTRY_VERIFY(!window.previewWindow());
    QCOMPARE(readAll(files[0]), "a,b,c\n");
    QCOMPARE(readAll(files[1]), big);
    // The output folder stays empty, and no dialog is ever shown.
    QCOMPARE(QDir(m_files->filePath("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
    QCOMPARE(m_fixture->dialogs.calls.size(), 0);
}

QTEST_MAIN(TestForm1ContextMenu)
#include "tst_form1contextmenu.moc"
