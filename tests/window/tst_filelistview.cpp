/*
 * Widget tests for FileListView over a FileListModel, plus one for ProgressBar. Each test gets a
 * fresh, shown view from init. Drags are simulated by sending enter, move and drop events straight
 * to a widget. The view reports dropped local files through filesDropped instead of adding them.
 * In the view's own calls items start at 1 and 0 means no item, while model indexes start at 0.
 */
#include "FileListModel.h"
#include "FileListView.h"
#include "ProgressBar.h"

#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QScrollBar>
#include <QSysInfo>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

using cindral::FileListModel;
using cindral::FileListView;

namespace {

struct DragResult
{
    bool enterAccepted = false;
    bool moveAccepted = false;
};

// The events are sent synchronously, so each one's accepted flag can be read right after its send.
// The target defaults to the viewport, the area that shows the items.
DragResult dragOver(FileListView& view, const QMimeData& mime, bool drop,
                    QWidget* target = nullptr)
{
    if (!target)
        target = view.viewport();
    const QPoint pos(20, 20);
    DragResult result;
    QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    result.enterAccepted = enter.isAccepted();
    QDragMoveEvent move(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    result.moveAccepted = move.isAccepted();
    if (drop) {
        QDropEvent dropEvent(QPointF(pos), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropEvent);
    }
    return result;
}

} // namespace

class TestFileListView : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void dropOfLocalFilesIsReportedInOrder();
    void fileAddressesOfThisMachine_data();
    void fileAddressesOfThisMachine();
    void dropsOnTheHeaderAndScrollBars_data();
    void dropsOnTheHeaderAndScrollBars();
    void otherDragsAreRefused_data();
    void otherDragsAreRefused();
    void listOperations();
    void mouseEventsForTheReordering();
    void hundredThousandItems();
    void progressBarShowsItsTextVerbatim();

private:
    FileListModel* m_model = nullptr;
    FileListView* m_view = nullptr;
};

void TestFileListView::init()
{
    m_view = new FileListView;
    // The model is parented to the view, so deleting the view in cleanup deletes the model too.
    m_model = new FileListModel(m_view);
    m_view->setFileList(m_model);
    // The window is kept low, so 200 items need scrolling and y = 140 lies below three items.
    m_view->resize(520, 148);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view));
}

void TestFileListView::cleanup()
{
    delete m_view;
    m_view = nullptr;
}

void TestFileListView::dropOfLocalFilesIsReportedInOrder()
{
    QSignalSpy dropped(m_view, &FileListView::filesDropped);
    QMimeData mime;
    // The web address is left out of the signal. The folder is kept, and "%" stays literal in a
    // local path.
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/data/z last.csv")),
                  QUrl(QStringLiteral("https://example.org/x.csv")),
                  QUrl::fromLocalFile(QStringLiteral("/data/folder")),
                  QUrl::fromLocalFile(QStringLiteral("/data/50%.csv"))});
    const DragResult result = dragOver(*m_view, mime, true);
    QVERIFY(result.enterAccepted);
    QVERIFY(result.moveAccepted);
    QCOMPARE(dropped.count(), 1);
    QCOMPARE(dropped.at(0).at(0).toStringList(),
             QStringList({"/data/z last.csv", "/data/folder", "/data/50%.csv"}));
    QCOMPARE(m_model->count(), 0); // what a drop adds is the window's business
    // The view doesn't start drags of its own items.
    QVERIFY(!m_view->dragEnabled());
}

void TestFileListView::fileAddressesOfThisMachine_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("paths");
    const QString host = QSysInfo::machineHostName();
    // A path comes only from a file address with no host, with "localhost" in any case, or with
    // this machine's name. Percent escapes are decoded, so "%20" becomes a space and "%25" becomes
    // "%".
    QTest::newRow("no host") << "file:///data/a%20b.csv" << QStringList{"/data/a b.csv"};
    QTest::newRow("localhost") << "file://localhost/data/a%20b.csv" << QStringList{"/data/a b.csv"};
    QTest::newRow("LOCALHOST") << "file://LOCALHOST/data/x.csv" << QStringList{"/data/x.csv"};
    QTest::newRow("this machine") << "file://" + host + "/data/50%25.csv"
                                  << QStringList{"/data/50%.csv"};
    QTest::newRow("another machine") << "file://elsewhere.example/data/x.csv" << QStringList();
}

void TestFileListView::fileAddressesOfThisMachine()
{
    QFETCH(QString, url);
    QFETCH(QStringList, paths);
    QVERIFY(!QSysInfo::machineHostName().isEmpty());
    QMimeData mime;
    mime.setUrls({QUrl(url)});
    QCOMPARE(cindral::LocalPathsOf(&mime), paths);
}

void TestFileListView::dropsOnTheHeaderAndScrollBars_data()
{
    QTest::addColumn<QString>("part");
    QTest::newRow("header") << "header";
    QTest::newRow("vertical scroll bar") << "vertical";
    QTest::newRow("horizontal scroll bar") << "horizontal";
}

void TestFileListView::dropsOnTheHeaderAndScrollBars()
{
    QFETCH(QString, part);
    // Long paths and many rows make the list need both scroll bars.
    for (int i = 1; i <= 50; ++i)
        m_model->append(QStringLiteral("/a/rather/long/path/to/make/the/list/scroll/sideways/%1").arg(i));
    QWidget* target = part == QLatin1String("header") ? static_cast<QWidget*>(m_view->header())
                      : part == QLatin1String("vertical")
                          ? static_cast<QWidget*>(m_view->verticalScrollBar())
                          : static_cast<QWidget*>(m_view->horizontalScrollBar());
    // Each of these parts takes drops itself and reports the same path as a drop on the items
    // would.
    QVERIFY(target->acceptDrops());
    QSignalSpy dropped(m_view, &FileListView::filesDropped);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/data/a.csv"))});
    const DragResult result = dragOver(*m_view, mime, true, target);
    QVERIFY(result.enterAccepted);
    QVERIFY(result.moveAccepted);
    QCOMPARE(dropped.count(), 1);
    QCOMPARE(dropped.at(0).at(0).toStringList(), QStringList{"/data/a.csv"});
}

void TestFileListView::otherDragsAreRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("plain text") << "text";
    QTest::newRow("web addresses only") << "web";
    QTest::newRow("nothing") << "empty";
}

void TestFileListView::otherDragsAreRefused()
{
    QFETCH(QString, kind);
    QSignalSpy dropped(m_view, &FileListView::filesDropped);
    QMimeData mime;
    if (kind == QLatin1String("text"))
        mime.setText(QStringLiteral("/data/a.csv"));
    else if (kind == QLatin1String("web"))
        mime.setUrls({QUrl(QStringLiteral("https://example.org/a.csv"))});
    const DragResult result = dragOver(*m_view, mime, true);
    // The refusal shows already at enter: neither event is accepted and nothing is reported.
    QVERIFY(!result.enterAccepted);
    QVERIFY(!result.moveAccepted);
    QCOMPARE(dropped.count(), 0);
}

void TestFileListView::listOperations()
{
    // With no items, 0 stands for no selection and for no item under a point.
    QCOMPARE(m_view->selectedItem(), 0);
    QCOMPARE(m_view->itemAtPoint(QPoint(10, 10)), 0);
    for (int i = 1; i <= 200; ++i)
        m_model->append(QStringLiteral("/f%1").arg(i));
    QCOMPARE(m_view->count(), 200);
    m_view->selectItem(2);
    QCOMPARE(m_view->selectedItem(), 2);
    // Model row 1 is the second item, so the point at its centre gives item 2.
    const QRect second = m_view->visualRect(m_model->index(1));
    QCOMPARE(m_view->itemAtPoint(second.center()), 2);

    // This scrolls item 150 (model row 149) fully into the viewport.
    m_view->makeVisible(150);
    const QRect shown = m_view->visualRect(m_model->index(149));
    QVERIFY(m_view->viewport()->rect().contains(shown));
    QCOMPARE(m_view->itemAtPoint(shown.center()), 150);
    QCOMPARE(m_view->selectedItem(), 2); // making visible does not select

    // 0 and 201 lie outside 1 to 200, and 999 lies past the end. None of these moves the
    // selection.
    m_view->selectItem(0);
    m_view->selectItem(201);
    m_view->makeVisible(999);
    QCOMPARE(m_view->selectedItem(), 2);
}

void TestFileListView::mouseEventsForTheReordering()
{
    m_model->appendMany({QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c")});
    QSignalSpy down(m_view, &FileListView::MouseDown);
    QSignalSpy moved(m_view, &FileListView::MouseMove);
    QSignalSpy up(m_view, &FileListView::MouseUp);
    QSignalSpy clicked(m_view, &FileListView::ItemClick);
    // These are the centres of items 3 and 1, in viewport coordinates.
    const QPoint third = m_view->visualRect(m_model->index(2)).center();
    const QPoint first = m_view->visualRect(m_model->index(0)).center();

    QTest::mousePress(m_view->viewport(), Qt::LeftButton, {}, third);
    QCOMPARE(down.count(), 1);
    QCOMPARE(clicked.count(), 1);
    // ItemClick carries the 1-based item number, so the third item is 3.
    QCOMPARE(clicked.at(0).at(0).toInt(), 3);
    // Sent by hand with the left button held and no button change, as a drag move would be.
    QMouseEvent move(QEvent::MouseMove, first, m_view->viewport()->mapToGlobal(first), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_view->viewport(), &move);
    QCOMPARE(moved.count(), 1);
    // The third argument is the point in viewport coordinates.
    QCOMPARE(moved.at(0).at(2).toPoint(), first);
    // The view itself neither moves the selection nor starts a drag while the button is held.
    QCOMPARE(m_view->selectedItem(), 3);
    QTest::mouseRelease(m_view->viewport(), Qt::LeftButton, {}, first);
    QCOMPARE(up.count(), 1);

    // A press below the items is a MouseDown without an ItemClick.
    QTest::mousePress(m_view->viewport(), Qt::LeftButton, {}, QPoint(10, 140));
    QTest::mouseRelease(m_view->viewport(), Qt::LeftButton, {}, QPoint(10, 140));
    QCOMPARE(down.count(), 2);
    QCOMPARE(clicked.count(), 1);
}

void TestFileListView::hundredThousandItems()
{
    QStringList paths;
    paths.reserve(100000);
    for (int i = 1; i <= 100000; ++i)
        paths.append(QStringLiteral("/data/deep/folder/file%1.csv").arg(i));
    // One bulk append of 100000 rows.
    m_model->appendMany(paths);
    QCOMPARE(m_view->count(), 100000);
    // The processEvents that follows lets the scroll and any pending layout run before the
    // rectangle is read.
    m_view->makeVisible(100000);
    QCoreApplication::processEvents();
    const QRect last = m_view->visualRect(m_model->index(99999));
    QVERIFY(m_view->viewport()->rect().contains(last));
    m_view->selectItem(100000);
    QCOMPARE(m_view->selectedItem(), 100000);
    // Clearing resets both the count and the selection to 0.
    m_model->clear();
    QCoreApplication::processEvents();
    QCOMPARE(m_view->count(), 0);
    QCOMPARE(m_view->selectedItem(), 0);
}

void TestFileListView::progressBarShowsItsTextVerbatim()
{
    cindral::ProgressBar bar;
    QCOMPARE(bar.minimum(), 0);
    QCOMPARE(bar.maximum(), 100);
    // "%p", "%v" and "%m" are QProgressBar placeholders, yet setProgressText shows them as typed.
    bar.setProgressText(QStringLiteral("Processing: 100%p %v %m.csv"));
    QCOMPARE(bar.text(), QStringLiteral("Processing: 100%p %v %m.csv"));
    // The exact double is kept, while value() rounds it to the bar's integer scale: 33.33 gives 33
    // and 66.5 gives 67.
    bar.setProgressValue(100.0 / 3.0);
    QCOMPARE(bar.progressValue(), 100.0 / 3.0);
    QCOMPARE(bar.value(), 33);
    bar.setProgressValue(66.5);
    QCOMPARE(bar.value(), 67);
    // Values above the range clamp to 100, and NaN gives 0.
    bar.setProgressValue(150.0);
    QCOMPARE(bar.value(), 100);
    bar.setProgressValue(std::numeric_limits<double>::quiet_NaN());
    QCOMPARE(bar.value(), 0);
}

// QTEST_MAIN rather than the GUI-less form, because these tests create widgets.
QTEST_MAIN(TestFileListView)
#include "tst_filelistview.moc"
