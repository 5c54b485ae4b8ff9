/*
 * Checks the three ways Form1 takes files into its list: the add-files dialog on button 1, the
 * add-all walk on button 3, and drag and drop onto the list view's viewport. Each test builds a
 * WindowFixture and queues the fixture's dialog answers before the click, then reads the recorded
 * dialog calls, the stored settings and the list's items. The add-all walk and dropped folders are
 * walked in the background through the form's intake queue, so tests wait for it to go idle before
 * comparing. The helpers build temporary trees, send a full drag sequence, and turn absolute list
 * entries into paths relative to a root.
 */
#include "FileListModel.h"
#include "FileListView.h"
#include "IntakeQueue.h"
#include "WindowTestSupport.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include <unistd.h>

using cindral::Form1;

namespace {

// The exact text of the extension question; addAllSettings compares it with the first dialog
// call's texts.
const QString kPrompt = QStringLiteral(
    "Enter file extension to load:\n\n"
    "(* for all files, txt for all txt files, doc for all doc files, etc.)");

// Makes every path under root: a trailing '/' makes a folder, anything else an empty file.
bool makeTree(const QString& root, const QStringList& paths)
{
    // Paths are taken relative to root. The function returns false at the first failure and leaves
    // the part of the tree already made in place.
    QDir dir(root);
    for (const QString& path : paths) {
        if (path.endsWith(QLatin1Char('/'))) {
            // A trailing '/' means a folder only. "empty/" uses this to leave an empty folder in
            // the tree.
            if (!dir.mkpath(path))
                return false;
            continue;
        }
        // Parent folders are made first so that nested names such as "sub/deeper/d.txt" can be
        // opened. Its result is not checked, because the open below fails if the folder is
        // missing.
        dir.mkpath(QFileInfo(path).path());
        // Opening WriteOnly creates the file with no content. The QFile closes when it leaves
        // scope at the end of each pass.
        QFile file(dir.filePath(path));
        if (!file.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

// The tree most tests load: hidden and "~" names, a name without a dot, a read-only file,
// a '?' in a name, a hidden folder, a folder named with a control character, and a link back
// to the root.
bool makeMixedTree(const QString& root)
{
    // "ctl\x01/skipped.txt" puts a control character in a folder name, and "empty/" is a folder
    // with nothing in it.
    const bool made = makeTree(root, {"b.TXT", "a.txt", "noext", "~lock.txt", "x~y.txt",
                                      ".hidden.txt", "c..txt", "readonly.txt", "q?.txt",
                                      "sub/z.txt", "sub/A.csv", "sub/deeper/d.txt", ".hid/h.txt",
                                      "empty/", "ctl\x01/skipped.txt"});
    // The && chain stops at the first failure, so the link is only made once the tree and the
    // permissions are in place. "sub/loop" points at "..", which is the root itself, so a walk
    // that followed links would go round forever.
    return made && QFile::setPermissions(root + "/readonly.txt", QFileDevice::ReadOwner) &&
           ::symlink("..", QFile::encodeName(root + "/sub/loop").constData()) == 0;
}

// Strips "root/" from each item. An item outside root is kept with an "<outside> " marker so that
// the comparison fails visibly. Example: with root "/tmp/x", "/tmp/x/sub/z.txt" becomes
// "sub/z.txt" and "/already/there" becomes "<outside> /already/there".
QStringList relativeTo(const QString& root, const QStringList& items)
{
    QStringList out;
    for (const QString& item : items)
        out.append(item.startsWith(root + '/') ? item.mid(root.size() + 1) : "<outside> " + item);
    return out;
}

// Processes events while polling for up to ten seconds. A false result means the queue never went
// idle, and QVERIFY reports that as a failure.
bool waitIdle(Form1& form)
{
    return QTest::qWaitFor([&] { return form.intakeQueue()->isIdle(); }, 10000);
}

// The caller owns the returned QMimeData; the drop tests hold it in a unique_ptr. Every path
// becomes a local-file URL.
QMimeData* urlsOf(const QStringList& paths)
{
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    mime->setUrls(urls);
    return mime;
}

// Sends a whole drag over the list and the drop; returns whether each step was accepted.
struct DragResult
{
    bool enterAccepted = false;
    bool moveAccepted = false;
    bool dropAccepted = false;
};

// Enter, move and drop are sent synchronously to the viewport at one point, all carrying the same
// mime data. Each accepted flag is read right after its own event is handled.
DragResult dragAndDrop(Form1& form, const QMimeData* mime)
{
    QWidget* viewport = form.listView()->viewport();
    const QPoint at(10, 10);
    DragResult result;
    QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    result.enterAccepted = enter.isAccepted();
    QDragMoveEvent move(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    result.moveAccepted = move.isAccepted();
    QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    result.dropAccepted = drop.isAccepted();
    return result;
}

} // namespace

// Each private slot is one test case; a slot ending in _data supplies the rows for the slot of the
// same name.
class TestForm1Intake : public QObject
{
    Q_OBJECT

private slots:
    void addFilesDialog();
    void addAllByExtension_data();
    void addAllByExtension();
    void addAllSettings_data();
    void addAllSettings();
    void addAllReportsWalkFailures();
    void dropMixedKeepsOrder();
    void plainTextDragIsRefused();
    void closingDuringAWalk();
};

void TestForm1Intake::addFilesDialog()
{
    WindowFixture fx;
    QVERIFY(fx.isValid());
    Form1& form = fx.start();
    const QStringList chosen{"/data/c.csv", "/data/a b/noext", "/data/~x.csv"};
    // The three answers serve three clicks in turn: a list of three files, a cancel (an empty
    // list), and a repeat of one file already listed.
    fx.dialogs.fileAnswers << chosen << QStringList() << QStringList{"/data/c.csv"};

    for (int click = 0; click < 3; ++click)
        QTest::mouseClick(form.pushButton(1), Qt::LeftButton);

    // Each of the three clicks opened the add-files dialog with the same caption.
    QCOMPARE(fx.dialogs.textsOf("openFileNames"),
             QStringList(3, "Add File(s) - Hold Ctrl or Shift to select multiple files"));
    // The second text of the first call is the filter the dialog was offered.
    QCOMPARE(fx.dialogs.calls.first().texts.value(1), QString("All Files (*)"));
    // The cancel in the middle adds nothing; choosing a listed file again lists it twice.
    QCOMPARE(form.fileList()->items(), chosen + QStringList{"/data/c.csv"});
    QCOMPARE(fx.dialogs.errorReports(), QStringList());
}

void TestForm1Intake::addAllByExtension_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QStringList>("expected");
    // Folder by folder, breadth first, names in order ignoring case; hidden files and "~" names
    // left out, the hidden folder walked, the link back to the root and the folder with a
    // control character not.
    QTest::newRow("*") << "*"
                       << QStringList{"a.txt", "b.TXT", "c..txt", "noext", "q?.txt",
                                      "readonly.txt", "x~y.txt", ".hid/h.txt", "sub/A.csv",
                                      "sub/z.txt", "sub/deeper/d.txt"};
    const QStringList txt{"a.txt", "b.TXT", "c..txt", "q?.txt", "readonly.txt", "x~y.txt",
                          ".hid/h.txt", "sub/z.txt", "sub/deeper/d.txt"};
    // The "TXT" row expects the same list, so an extension matches regardless of case.
    QTest::newRow("txt") << "txt" << txt;
    QTest::newRow("TXT") << "TXT" << txt;
    // As the row name says, the answer is put after "*.", so ".txt" becomes "*..txt". Only
    // "c..txt" ends in "..txt"; "a.txt" does not.
    QTest::newRow(".txt is *..txt") << ".txt" << QStringList{"c..txt"};
    QTest::newRow("*.txt is *.*.txt") << "*.txt" << QStringList{"c..txt"};
    QTest::newRow("no match") << "doc" << QStringList();
}

void TestForm1Intake::addAllByExtension()
{
    QFETCH(QString, extension);
    QFETCH(QStringList, expected);
    WindowFixture fx;
    QTemporaryDir tree;
    QVERIFY(fx.isValid() && tree.isValid());
    QVERIFY(makeMixedTree(tree.path()));
    Form1& form = fx.start();
    // An entry added beforehand shows that the walk appends to the list and does not replace it.
    form.fileList()->append("/already/there");
    fx.dialogs.inputAnswers << extension;
    fx.dialogs.directoryAnswers << tree.path();

    QTest::mouseClick(form.pushButton(3), Qt::LeftButton);
    // The walk runs in the background; the hourglass shows until its last items are in.
    QCOMPARE(form.pointer(), int(Form1::kPointerHourglass));
    QVERIFY(waitIdle(form));
    QCOMPARE(form.pointer(), int(Form1::kPointerDefault));

    QStringList items = form.fileList()->items();
    // takeFirst removes the entry added beforehand, so the rest can be compared relative to the
    // tree.
    QCOMPARE(items.takeFirst(), QString("/already/there"));
    QCOMPARE(relativeTo(tree.path(), items), expected);
    QCOMPARE(fx.dialogs.errorReports(), QStringList());
}

void TestForm1Intake::addAllSettings_data()
{
    // In the folder answer, "tree" only marks that the temporary tree's path is answered; the test
    // never uses it as a path.
    QTest::addColumn<QStringList>("answers"); // the extension, then the folder ("" cancels)
    QTest::addColumn<QString>("extension");   // stored afterwards
    QTest::addColumn<bool>("folderStored");
    // This is the number of dialog calls expected. A cancel at the extension ends before the
    // folder is asked.
    QTest::addColumn<int>("questions");
    QTest::newRow("cancel at the extension") << QStringList{"", "tree"} << "csv" << false << 1;
    QTest::newRow("cancel at the folder") << QStringList{"txt", ""} << "txt" << false << 2;
    QTest::newRow("both answered") << QStringList{"txt", "tree"} << "txt" << true << 2;
}

void TestForm1Intake::addAllSettings()
{
    QFETCH(QStringList, answers);
    QFETCH(QString, extension);
    QFETCH(bool, folderStored);
    QFETCH(int, questions);
    WindowFixture fx;
    QTemporaryDir tree;
    QVERIFY(fx.isValid() && tree.isValid());
    QVERIFY(makeTree(tree.path(), {"one.txt", "two.csv"}));
    // Stored values from an earlier session. The questions below are expected to offer them as
    // defaults.
    fx.store("Extension", "csv");
    fx.store("LastFolder", "/earlier/choice");
    Form1& form = fx.start();
    fx.dialogs.inputAnswers << answers[0];
    // An empty QString answers the folder question as a cancel.
    fx.dialogs.directoryAnswers << (answers[1].isEmpty() ? QString() : tree.path());

    QTest::mouseClick(form.pushButton(3), Qt::LeftButton);
    QVERIFY(waitIdle(form));

    QCOMPARE(fx.dialogs.calls.size(), questions);
    QCOMPARE(fx.dialogs.calls[0].texts, QStringList({kPrompt, "csv"}));
    if (questions > 1)
        QCOMPARE(fx.dialogs.calls[1].texts, QStringList({"Please select folder:", "/earlier/choice"}));
    // A cancel at the folder still keeps the newly answered extension, but the folder setting
    // keeps its earlier value.
    QCOMPARE(fx.stored("Extension"), extension);
    QCOMPARE(fx.stored("LastFolder"), folderStored ? tree.path() : QString("/earlier/choice"));
    // The tree holds "one.txt" and "two.csv", so the "txt" answer adds only the first.
    QCOMPARE(form.fileList()->items(),
             folderStored ? QStringList{tree.filePath("one.txt")} : QStringList());
    QCOMPARE(form.pointer(), int(Form1::kPointerDefault));

    if (folderStored) {
        // After a restart the questions open on the last answers.
        Form1& again = fx.restart();
        QTest::mouseClick(again.pushButton(3), Qt::LeftButton);
        QCOMPARE(fx.dialogs.calls.last().texts, QStringList({kPrompt, "txt"}));
        QCOMPARE(fx.stored("Extension"), QString("txt"));
    }
}

void TestForm1Intake::addAllReportsWalkFailures()
{
    WindowFixture fx;
    QTemporaryDir tree;
    QVERIFY(fx.isValid() && tree.isValid());
    // A link to itself: not a folder that can't be listed, but a failure the user is told of.
    const QString loop = tree.filePath("loop");
    // A link named "loop" that points to itself. Resolving it fails with a link-loop error instead
    // of giving a folder.
    QVERIFY(::symlink("loop", QFile::encodeName(loop).constData()) == 0);
    Form1& form = fx.start();
    fx.dialogs.inputAnswers << "*";
    fx.dialogs.directoryAnswers << loop;

    QTest::mouseClick(form.pushButton(3), Qt::LeftButton);
    QVERIFY(waitIdle(form));

    const QStringList reports = fx.dialogs.errorReports();
    QCOMPARE(reports.size(), 1);
    // The report ends with a location suffix for the walk and begins with the system's message for
    // a link loop; both are compared as fixed text.
    QVERIFY2(reports[0].contains("\r\nin Brackwen2021/08/31.AddFolder.GetSubDirectories2016 at line 108\r\r"),
             qPrintable(reports[0]));
    QVERIFY2(reports[0].startsWith("Too many levels of symbolic links"), qPrintable(reports[0]));
    // A walk that fails at its starting folder adds nothing and still puts the pointer back.
    QCOMPARE(form.fileList()->count(), 0);
    QCOMPARE(form.pointer(), int(Form1::kPointerDefault));
}

void TestForm1Intake::dropMixedKeepsOrder()
{
    WindowFixture fx;
    QTemporaryDir tree;
    QVERIFY(fx.isValid() && tree.isValid());
    // The mixed tree sits under "first" and the other entries sit beside it at the root, so
    // dropped files and dropped folders can be interleaved.
    QVERIFY(makeMixedTree(tree.filePath("first")));
    QVERIFY(makeTree(tree.path(), {"second/b", "second/A", "~alone.txt", ".alone", "file?.csv",
                                   "empty/", "third/x"}));
    const QString root = tree.path();
    Form1& form = fx.start();

    // The drop order mixes a "~" file, a folder, a hidden file, an empty folder, another folder, a
    // name with '?' and a path that does not exist.
    const std::unique_ptr<QMimeData> drop(urlsOf({root + "/~alone.txt", root + "/first",
                                                 root + "/.alone", root + "/empty",
                                                 root + "/second", root + "/file?.csv",
                                                 root + "/gone.csv"}));
    const DragResult result = dragAndDrop(form, drop.get());
    QVERIFY(result.enterAccepted && result.moveAccepted && result.dropAccepted);
    // A second drop while the first is still walking lands after it.
    const std::unique_ptr<QMimeData> later(urlsOf({root + "/third"}));
    // This drop happens while the first walk is still busy; its single entry is expected last.
    QVERIFY(dragAndDrop(form, later.get()).dropAccepted);
    // A drop leaves the pointer at its default, unlike the walk started from button 3.
    QCOMPARE(form.pointer(), int(Form1::kPointerDefault));
    QVERIFY(waitIdle(form));

    // Files dropped one by one go in as they are, hidden, "~", vanished or not.
    const QStringList firstTree{"a.txt", "b.TXT", "c..txt", "noext", "q?.txt", "readonly.txt",
                                "x~y.txt", ".hid/h.txt", "sub/A.csv", "sub/z.txt", "sub/deeper/d.txt"};
    // Folders are expanded in place in drop order, with their entries sorted regardless of case
    // ("A" before "b"). The empty folder adds nothing, and the single files keep their spot.
    QStringList expected{"~alone.txt"};
    for (const QString& name : firstTree)
        expected.append("first/" + name);
    expected << ".alone" << "second/A" << "second/b" << "file?.csv" << "gone.csv" << "third/x";
    QCOMPARE(relativeTo(root, form.fileList()->items()), expected);
    // A drop asks no questions and shows no reports.
    QCOMPARE(fx.dialogs.calls.size(), 0);
}

void TestForm1Intake::plainTextDragIsRefused()
{
    WindowFixture fx;
    QVERIFY(fx.isValid());
    Form1& form = fx.start();
    // Plain text that looks like a path, and a URL that is not a local file. Both must be refused
    // at every step of the drag.
    QMimeData text;
    text.setText("/etc/hostname");
    QMimeData remote;
    remote.setUrls({QUrl("https://example.org/a.csv")});

    for (const QMimeData* mime : {&text, &remote}) {
        const DragResult result = dragAndDrop(form, mime);
        QVERIFY(!result.enterAccepted);
        QVERIFY(!result.moveAccepted);
        QVERIFY(!result.dropAccepted);
    }
    QCOMPARE(form.fileList()->count(), 0);
}

void TestForm1Intake::closingDuringAWalk()
{
    WindowFixture fx;
    QTemporaryDir tree;
    QVERIFY(fx.isValid() && tree.isValid());
    QStringList paths;
    // 300 folders, each two levels deep with one file, so the walk is still busy right after the
    // drop, as the check on the queue confirms.
    for (int i = 0; i < 300; ++i)
        paths.append(QString("d%1/e/f.txt").arg(i));
    QVERIFY(makeTree(tree.path(), paths));
    Form1& form = fx.start();
    // A QPointer becomes null when the model is destroyed. This lets the test see the list go away
    // with the window.
    QPointer<cindral::FileListModel> list = form.fileList();
    const std::unique_ptr<QMimeData> drop(urlsOf({tree.path()}));
    QVERIFY(dragAndDrop(form, drop.get()).dropAccepted);
    QVERIFY(!form.intakeQueue()->isIdle());

    // The walk is stopped and waited for; nothing it had found reaches a list that is gone.
    fx.window.reset();
    QVERIFY(list.isNull());
    // A short wait lets any queued delivery from the walk run. A touch of the deleted list would
    // show up here.
    QTest::qWait(50);
}

// Because the class is declared in this .cpp file, its moc output has to be included at the end.
QTEST_MAIN(TestForm1Intake)
#include "tst_form1intake.moc"
