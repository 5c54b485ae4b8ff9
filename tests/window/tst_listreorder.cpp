/*
 * Drives the list's drag-to-reorder behaviour with synthetic mouse, key, context-menu and
 * drag-and-drop events sent to a shown window that WindowFixture builds. After each gesture it
 * checks the item order, ListReorder's DragItem and MouseIsDown state, the viewport cursor, the
 * window pointer and the scroll position. Rows are counted from 1 throughout, and a DragItem of 0
 * means no item is the dragged one. Each test makes its own fixture, fills the model with
 * appendMany, then sends press, moves and release in the order a real gesture produces. Moving
 * over another row while the left button is held exchanges the two rows, so the dragged item
 * travels with the pointer.
 */
#include "FileListModel.h"
#include "FileListView.h"
#include "ListReorder.h"
#include "WindowTestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QUrl>

using cindral::FileListView;
using cindral::Form1;
using cindral::ListReorder;

namespace {

// Five distinct paths; tests use all of them, or only the first three through mid(0, 3).
const QStringList kFive{"/d/a.csv", "/d/b.csv", "/d/c.csv", "/d/d.csv", "/d/e.csv"};

// Mouse events go straight to the viewport, as the platform delivers them there.
void send(FileListView* list, QEvent::Type type, const QPoint& pos, Qt::MouseButton button,
          Qt::MouseButtons buttons)
{
    QWidget* viewport = list->viewport();
    // The global position comes from the viewport's own mapping, so the event agrees with where
    // the widget stands on screen; button is the one that changed, buttons those still held after
    // the event.
    QMouseEvent event(type, pos, viewport->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}
void press(FileListView* list, const QPoint& pos)
{
    send(list, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton);
}
// A move with the left button held, the only kind of move the tests expect to exchange rows;
// moveFree sends the same move with no button held.
void moveHeld(FileListView* list, const QPoint& pos)
{
    send(list, QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton);
}
void moveFree(FileListView* list, const QPoint& pos)
{
    send(list, QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton);
}
void release(FileListView* list, const QPoint& pos)
{
    // The left button is reported as the one released, with no buttons still held afterwards.
    send(list, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
}

// Converts the 1-based row to the model's 0-based index before asking the view for its rectangle;
// the counting loops below stop at the first row whose rectangle is not wholly inside the
// viewport.
QRect rectOf(FileListView* list, int index1)
{
    return list->visualRect(list->fileList()->index(index1 - 1));
}
QPoint centreOf(FileListView* list, int index1)
{
    return rectOf(list, index1).center();
}
// Three pixels above the viewport's bottom edge, which the tests that use it treat as empty space
// below their three to five rows.
QPoint belowItems(FileListView* list)
{
    return {20, list->viewport()->height() - 3};
}

// Finds the reorder helper by object name among the window's children; the result is null if no
// child has that name, which drag() checks.
ListReorder* reorderOf(Form1& w)
{
    return w.findChild<ListReorder*>(QStringLiteral("ListReorder"));
}

// Encodes a 32x32 solid image as an ICO file in memory, or returns a null array when the writer
// cannot produce that format.
QByteArray iconFile()
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::darkBlue);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "ico");
    return writer.write(image) ? buffer.data() : QByteArray();
}

} // namespace

// Each private slot is a test case run by QTest; a slot with a _data partner runs once for each
// row that partner adds.
class TestListReorder : public QObject
{
    Q_OBJECT

private slots:
    void drag_data();
    void drag();
    void releaseKeepsDragItemForPressOnEmptyArea();
    void pressAndMoveOverEmptyAreaChangesNothing();
    void moveWithoutButtonChangesNothing();
    void dragEndsWithoutItsRelease_data();
    void dragEndsWithoutItsRelease();
    void onlyTheLeftButtonDrags();
    void dragItemFollowsItsRowAndLeavesWithIt();
    void clearedListStopsExchanges();
    void dropFromOutsideIsUntouched();
    void dragPointer_data();
    void dragPointer();
    void windowPointerOnMove();
    void worksWhileBusy();
    void scrolling_data();
    void scrolling();
    void dragPastAnEdgeMovesOneItem_data();
    void dragPastAnEdgeMovesOneItem();
};

// Each row gives the list, the row pressed, the rows the held pointer passes over in order, the
// list expected after release, and the row DragItem should then hold. For example, pressing 2 and
// passing over 3 turns a,b,c,d,e into a,c,b,d,e; passing over 4 then gives a,c,d,b,e, with the
// dragged item at 4.
void TestListReorder::drag_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("pressed");
    QTest::addColumn<QList<int>>("passedOver");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("dragItem");

    // Rows 2 and 3 hold the same path, so moving onto row 3 exchanges nothing and the dragged row
    // stays 2, while going on to row 4 swaps rows 2 and 4.
    const QStringList same{"/d/a.csv", "/d/b.csv", "/d/b.csv", "/d/c.csv"};
    QTest::newRow("slow from 2 over 3 and 4 moves it to 4")
        << kFive << 2 << QList<int>{3, 4}
        << QStringList{"/d/a.csv", "/d/c.csv", "/d/d.csv", "/d/b.csv", "/d/e.csv"} << 4;
    // Skipping rows swaps only the pressed row and the one reached; the rows in between keep their
    // places.
    QTest::newRow("jump from 2 onto 5 swaps only those two")
        << kFive << 2 << QList<int>{5}
        << QStringList{"/d/a.csv", "/d/e.csv", "/d/c.csv", "/d/d.csv", "/d/b.csv"} << 5;
    QTest::newRow("slow upwards from 4 to 1")
        << kFive << 4 << QList<int>{3, 2, 1}
        << QStringList{"/d/d.csv", "/d/a.csv", "/d/b.csv", "/d/c.csv", "/d/e.csv"} << 1;
    // Each swap is undone on the way back, leaving the original order with the item at row 1
    // again.
    QTest::newRow("down and back again") << kFive << 1 << QList<int>{2, 3, 2, 1} << kFive << 1;
    QTest::newRow("over itself") << kFive << 3 << QList<int>{3, 3} << kFive << 3;
    QTest::newRow("same path does not exchange") << same << 2 << QList<int>{3} << same << 2;
    QTest::newRow("past the same path to the next")
        << same << 2 << QList<int>{3, 4}
        << QStringList{"/d/a.csv", "/d/c.csv", "/d/b.csv", "/d/b.csv"} << 4;
}

void TestListReorder::drag()
{
    QFETCH(QStringList, items);
    QFETCH(int, pressed);
    QFETCH(QList<int>, passedOver);
    QFETCH(QStringList, expected);
    QFETCH(int, dragItem);

    WindowFixture fx;
    QVERIFY(fx.isValid());
    Form1& w = fx.start();
    QVERIFY(fx.show());
    w.fileList()->appendMany(items);
    FileListView* list = w.listView();
    ListReorder* reorder = reorderOf(w);
    QVERIFY(reorder);

    // Pressing on a row makes it the dragged item at once, before any move, and marks the mouse as
    // down.
    press(list, centreOf(list, pressed));
    QCOMPARE(reorder->DragItem(), pressed);
    QVERIFY(reorder->MouseIsDown());
    for (int over : passedOver)
        moveHeld(list, centreOf(list, over));
    // Released where the last move ended, so the release point lies on the last row passed over.
    release(list, centreOf(list, passedOver.last()));

    QCOMPARE(w.fileList()->items(), expected);
    QCOMPARE(reorder->DragItem(), dragItem);
    // The view's selection must follow the dragged item to its new row, and the gesture must not
    // raise any dialog.
    QCOMPARE(list->selectedItem(), dragItem);
    QVERIFY(!reorder->MouseIsDown());
    QVERIFY(fx.dialogs.calls.isEmpty());
}

void TestListReorder::releaseKeepsDragItemForPressOnEmptyArea()
{
    WindowFixture fx;
    QVERIFY(fx.isValid());
    Form1& w = fx.start();
    QVERIFY(fx.show());
    w.fileList()->appendMany(kFive.mid(0, 3));
    FileListView* list = w.listView();

    // A plain click leaves row 1 as the dragged item. A later press on empty space keeps it, so
    // moving onto row 3 swaps rows 1 and 3, giving c,b,a with the item now at 3.
    press(list, centreOf(list, 1));
    release(list, centreOf(list, 1));
    press(list, belowItems(list));
    moveHeld(list, belowItems(list));
    moveHeld(list, centreOf(list, 3));
    release(list, centreOf(list, 3));

    QCOMPARE(w.fileList()->items(), (QStringList{"/d/c.csv", "/d/b.csv", "/d/a.csv"}));
    QCOMPARE(reorderOf(w)->DragItem(), 3);
}

void TestListReorder::pressAndMoveOverEmptyAreaChangesNothing()
{
    WindowFixture fx;
    QVERIFY(fx.isValid());
    Form1& w = fx.start();
    QVERIFY(fx.show());
    w.fileList()->appendMany(kFive.mid(0, 3));
    FileListView* list = w.listView();

    // No item was ever clicked: nothing is dragged.
    press(list, belowItems(list));
    moveHeld(list, centreOf(list, 2));
    moveHeld(list, centreOf(list, 1));
    release(list, centreOf(list, 1));
    QCOMPARE(w.fileList()->items(), kFive.mid(0, 3));
    // With no row ever clicked, DragItem stays 0 and passing over rows exchanges nothing.
    QCOMPARE(reorderOf(w)->DragItem(), 0);
}

void TestListReorder::moveWithoutButtonChangesNothing()
{
    WindowFixture fx;
    QVERIFY(fx.isValid());
    Form1& w = fx.start();
    QVERIFY(fx.show());
    w.fileList()->appendMany(kFive);
    FileListView* list = w.listView();

    press(list, centreOf(list, 2));
    release(list, centreOf(list, 2));
    // After a completed click on row 2, moves with no button held must not exchange anything.
    moveFree(list, centreOf(list, 3));
    moveFree(list, centreOf(list, 4));
    QCOMPARE(w.fileList()->items(), kFive);
}

// A gesture whose release never reaches the list, then the pointer passes over other rows with
// no button held: no item may move.
void TestListReorder::dragEndsWithoutItsRelease_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::newRow("right click, menu, Escape") << "right click";
    QTest::newRow("right click, menu, Preview Changes") << "preview";
    QTest::newRow("left press, Shift+F10 menu") << "left menu key";
    QTest::newRow("left press, release lost") << "lost release";
}

void TestListReorder::dragEndsWithoutItsRelease()
{
    QFETCH(QString, gesture);
    WindowFixture fx;
    QVERIFY(fx.isValid());
    Form1& w = fx.start();
    QVERIFY(fx.show());
    w.fileList()->appendMany(kFive);
    FileListView* list = w.listView();
    ListReorder* reorder = reorderOf(w);
    QMenu* menu = w.fileListMenu();
    QWidget* viewport = list->viewport();

    const QPoint second = centreOf(list, 2);
    // For both right-click gestures, the press uses the right button and the context-menu event
    // opens the list's menu; MouseIsDown must stay false because a right press does not start a
    // drag.
    if (gesture == QLatin1String("right click") || gesture == QLatin1String("preview")) {
        send(list, QEvent::MouseButtonPress, second, Qt::RightButton, Qt::RightButton);
        QContextMenuEvent context(QContextMenuEvent::Mouse, second, viewport->mapToGlobal(second));
        QApplication::sendEvent(viewport, &context);
        QVERIFY(menu->isVisible());
        QVERIFY(!reorder->MouseIsDown());
        if (gesture == QLatin1String("preview"))
            menu->findChild<QAction*>(QStringLiteral("PreviewChanges"))->trigger();
        menu->close();
    } else if (gesture == QLatin1String("left menu key")) {
        press(list, second);
        QVERIFY(reorder->MouseIsDown());
        QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
        QVERIFY(menu->isVisible());
        QVERIFY(!reorder->MouseIsDown());
        QTest::keyClick(menu, Qt::Key_Escape);
    } else {
        // Here the press is the last event before the free moves, so only the next move with no
        // button held can end the drag.
        press(list, second);
        QVERIFY(reorder->MouseIsDown());
    }
    QVERIFY(!menu->isVisible());
    // Whatever the gesture, row 2 is left as the dragged item.
    QCOMPARE(reorder->DragItem(), 2);

    // A move with no button held must clear MouseIsDown and put the arrow back, so later free
    // moves over other rows exchange nothing.
    moveFree(list, centreOf(list, 5));
    QVERIFY(!reorder->MouseIsDown());
    QCOMPARE(int(viewport->cursor().shape()), int(Qt::ArrowCursor));
    moveFree(list, centreOf(list, 1));
    QCOMPARE(w.fileList()->items(), kFive);

    // A left drag afterwards still moves exactly the one item.
    press(list, centreOf(list, 4));
    moveHeld(list, centreOf(list, 5));
    release(list, centreOf(list, 5));
    // Rows 4 and 5 swap, so only d and e trade places.
    QCOMPARE(w.fileList()->items(),
             (QStringList{"/d/a.csv", "/d/b.csv", "/d/c.csv", "/d/e.csv", "/d/d.csv"}));
}

void TestListReorder::onlyTheLeftButtonDrags()
{
    WindowFixture fx;
    QVERIFY(fx.isValid());
    Form1& w = fx.start();
    QVERIFY(fx.show());
    w.fileList()->appendMany(kFive);
    FileListView* list = w.listView();

    // The middle and the right button each make a full press, held move and release from row 2 to
    // row 4; neither may set MouseIsDown or exchange rows.
    for (Qt::MouseButton button : {Qt::MiddleButton, Qt::RightButton}) {
        send(list, QEvent::MouseButtonPress, centreOf(list, 2), button, button);
        QVERIFY(!reorderOf(w)->MouseIsDown());
        send(list, QEvent::MouseMove, centreOf(list, 4), Qt::NoButton, button);
        send(list, QEvent::MouseButtonRelease, centreOf(list, 4), button, Qt::NoButton);
    }
    QCOMPARE(w.fileList()->items(), kFive);
}

void TestListReorder::dragItemFollowsItsRowAndLeavesWithIt()
{
    WindowFixture fx;
    QVERIFY(fx.isValid());
    Form1& w = fx.start();
    QVERIFY(fx.show());
    w.fileList()->appendMany(kFive);
    FileListView* list = w.listView();
    ListReorder* reorder = reorderOf(w);

    press(list, centreOf(list, 3));
    release(list, centreOf(list, 3));
    // The click made c, at row 3, the dragged item; removing row 1 moves c up to row 2, and
    // DragItem must follow it there.
    w.fileList()->remove(1);
    QCOMPARE(reorder->DragItem(), 2);
    QCOMPARE(w.fileList()->itemText(2), QStringLiteral("/d/c.csv"));

    // The dragged path is still the one clicked, now one row up.
    press(list, belowItems(list));
    // From empty space, moving onto row 4 swaps the dragged c at row 2 with e, so b,c,d,e becomes
    // b,e,d,c.
    moveHeld(list, centreOf(list, 4));
    release(list, centreOf(list, 4));
    QCOMPARE(w.fileList()->items(), (QStringList{"/d/b.csv", "/d/e.csv", "/d/d.csv", "/d/c.csv"}));

    // Removing the dragged item's own row, now 4, clears DragItem to 0, so passing over rows 1 and
    // 2 afterwards changes nothing.
    w.fileList()->remove(4);
    QCOMPARE(reorder->DragItem(), 0);
    press(list, belowItems(list));
    moveHeld(list, centreOf(list, 1));
    moveHeld(list, centreOf(list, 2));
    release(list, centreOf(list, 2));
    QCOMPARE(w.fileList()->items(), (QStringList{"/d/b.csv", "/d/e.csv", "/d/d.csv"}));
}

void TestListReorder::clearedListStopsExchanges()
{
    WindowFixture fx;
    QVERIFY(fx.isValid());
    Form1& w = fx.start();
    QVERIFY(fx.show());
    w.fileList()->appendMany(kFive.mid(0, 3));
    FileListView* list = w.listView();

    press(list, centreOf(list, 2));
    release(list, centreOf(list, 2));
    // Clicking the window's button 8 must leave the list empty and DragItem at 0.
    QTest::mouseClick(w.pushButton(8), Qt::LeftButton);
    QCOMPARE(w.fileList()->count(), 0);
    QCOMPARE(reorderOf(w)->DragItem(), 0);

    // Refilled rows are new items, not the one clicked before.
    w.fileList()->appendMany(kFive.mid(0, 3));
    // After the refill no row is the dragged item, so moving over rows 1 and 3 must not exchange
    // anything.
    press(list, belowItems(list));
    moveHeld(list, centreOf(list, 1));
    moveHeld(list, centreOf(list, 3));
    release(list, centreOf(list, 3));
    QCOMPARE(w.fileList()->items(), kFive.mid(0, 3));
}

void TestListReorder::dropFromOutsideIsUntouched()
{
    WindowFixture fx;
    QVERIFY(fx.isValid());
    Form1& w = fx.start();
    QVERIFY(fx.show());
    w.fileList()->appendMany(kFive);
    FileListView* list = w.listView();
    QWidget* viewport = list->viewport();
    QSignalSpy dropped(list, &FileListView::filesDropped);

    // A drag from outside passing over the items while an item is the dragged one.
    press(list, centreOf(list, 2));
    release(list, centreOf(list, 2));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/x/dropped.csv"))});
    // The viewport must accept the enter and each move over rows 3 and 4, while the dragged item
    // stays at row 2.
    QDragEnterEvent enter(centreOf(list, 3), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QVERIFY(enter.isAccepted());
    for (int over : {3, 4}) {
        QDragMoveEvent move(centreOf(list, over), Qt::CopyAction, &mime, Qt::LeftButton,
                            Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QVERIFY(move.isAccepted());
    }
    QDropEvent drop(centreOf(list, 4), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);

    // The drop is reported once through filesDropped with the dropped path. Only the first five
    // rows are compared, so the list may grow, but those five must keep their order. The earlier
    // click's DragItem survives, and no press is left down.
    QCOMPARE(dropped.size(), 1);
    QCOMPARE(dropped.at(0).at(0).toStringList(), QStringList{QStringLiteral("/x/dropped.csv")});
    QCOMPARE(w.fileList()->items().mid(0, 5), kFive);
    QCOMPARE(reorderOf(w)->DragItem(), 2);
    QVERIFY(!reorderOf(w)->MouseIsDown());
}

void TestListReorder::dragPointer_data()
{
    // duringDrag is the cursor shape expected while the left button is held on a row; without a
    // readable icon file the arrow stays.
    QTest::addColumn<QByteArray>("icon");
    QTest::addColumn<int>("duringDrag");
    QTest::newRow("drag icon") << iconFile() << int(Qt::BitmapCursor);
    QTest::newRow("icon missing: arrow") << QByteArray() << int(Qt::ArrowCursor);
    QTest::newRow("icon unreadable: arrow") << QByteArray("not an icon") << int(Qt::ArrowCursor);
}

void TestListReorder::dragPointer()
{
    QFETCH(QByteArray, icon);
    QFETCH(int, duringDrag);
    // Rows carry either a null array, meaning no file is written, or a non-empty one, so an empty
    // but non-null array never reaches the write below.
    QVERIFY(icon.isNull() || icon.size() > 0);

    WindowFixture fx;
    QVERIFY(fx.isValid());
    // The icon is written into the fixture's app directory before the window is started, so the
    // file already exists when the window is built.
    if (!icon.isNull()) {
        QFile file(fx.appDir() + QStringLiteral("/drag.ico"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(icon), icon.size());
    }
    Form1& w = fx.start();
    QVERIFY(fx.show());
    w.fileList()->appendMany(kFive);
    FileListView* list = w.listView();
    QWidget* viewport = list->viewport();

    press(list, centreOf(list, 1));
    // The press alone switches the viewport cursor; when the icon was read, the cursor is a 32x32
    // bitmap, the size of the written image.
    QCOMPARE(int(viewport->cursor().shape()), duringDrag);
    if (duringDrag == Qt::BitmapCursor)
        QCOMPARE(viewport->cursor().pixmap().size(), QSize(32, 32));
    moveHeld(list, centreOf(list, 2));
    QCOMPARE(int(viewport->cursor().shape()), duringDrag);
    release(list, centreOf(list, 2));
    // Release restores the arrow, and the view's built-in item dragging must be disabled.
    QCOMPARE(int(viewport->cursor().shape()), int(Qt::ArrowCursor));
    QVERIFY(!list->dragEnabled());
    QVERIFY(fx.dialogs.calls.isEmpty());
}

void TestListReorder::windowPointerOnMove()
{
    WindowFixture fx;
    QVERIFY(fx.isValid());
    Form1& w = fx.start();
    QVERIFY(fx.show());
    FileListView* list = w.listView();

    // A free move over the list resets a custom window pointer to the default; while the window is
    // busy it shows the hourglass instead. No items are needed for this.
    w.setPointer(Form1::kPointerCustom);
    moveFree(list, QPoint(10, 10));
    QCOMPARE(w.pointer(), static_cast<int>(Form1::kPointerDefault));

    w.beginBusy();
    moveFree(list, QPoint(12, 12));
    QCOMPARE(w.pointer(), static_cast<int>(Form1::kPointerHourglass));
    w.endBusy();
}

void TestListReorder::worksWhileBusy()
{
    WindowFixture fx;
    QVERIFY(fx.isValid());
    Form1& w = fx.start();
    QVERIFY(fx.show());
    w.fileList()->appendMany(kFive);
    FileListView* list = w.listView();

    // Reordering still works while busy: pressing row 1 and moving onto row 2 swaps them, and
    // afterwards the window pointer is still the hourglass.
    w.beginBusy();
    press(list, centreOf(list, 1));
    moveHeld(list, centreOf(list, 2));
    release(list, centreOf(list, 2));
    QCOMPARE(w.fileList()->itemText(2), QStringLiteral("/d/a.csv"));
    QCOMPARE(w.pointer(), static_cast<int>(Form1::kPointerHourglass));
    w.endBusy();
}

// Where the pointer stands when the exchange happens, in the list's own coordinates.
enum class Spot { TopZone, Middle, BottomZone, AboveLastFullRow, LastFullRowTop };

// For example, with row 10 at the top, pressing row 11 and moving into the top zone over row 10
// swaps the two and scrolls up one, so row 9 becomes the first visible row.
void TestListReorder::scrolling_data()
{
    QTest::addColumn<int>("topItem");
    QTest::addColumn<int>("spot");
    QTest::addColumn<int>("dragFrom"); // relative to the item under the pointer
    QTest::addColumn<int>("screenY");  // where the pointer is on the screen; 0: anywhere
    QTest::addColumn<int>("shift");    // of the first visible item

    const int top = int(Spot::TopZone);
    const int middle = int(Spot::Middle);
    const int bottom = int(Spot::BottomZone);
    QTest::newRow("top zone shows the item above") << 10 << top << +1 << 0 << -1;
    QTest::newRow("middle: none") << 10 << middle << -1 << 0 << 0;
    QTest::newRow("bottom zone shows the item below") << 10 << bottom << -1 << 0 << +1;
    QTest::newRow("row above the last one shown in full: none")
        << 10 << int(Spot::AboveLastFullRow) << -1 << 0 << 0;
    // Entered from above at its first pixel, which may lie just outside a band of one row.
    QTest::newRow("last row shown in full, at its top pixel")
        << 10 << int(Spot::LastFullRowTop) << -1 << 0 << +1;
    // At the first or last item there is nothing further to show, so an exchange in the edge zone
    // does not scroll.
    QTest::newRow("first item in the top zone: nothing above") << 1 << top << +1 << 0 << 0;
    QTest::newRow("last item in the bottom zone: nothing below") << 40 << bottom << -1 << 0 << 0;
    // dragFrom 0 presses the row under the pointer itself, so nothing is exchanged and, even in
    // the top zone, nothing scrolls.
    QTest::newRow("no exchange, no scrolling") << 10 << top << 0 << 0 << 0;
    // Where the window stands on the screen plays no part.
    QTest::newRow("top zone, window low on the screen") << 10 << top << +1 << 340 << -1;
    QTest::newRow("bottom zone, window high on the screen") << 10 << bottom << -1 << 340 << +1;
}

void TestListReorder::scrolling()
{
    QFETCH(int, topItem);
    QFETCH(int, spot);
    QFETCH(int, dragFrom);
    QFETCH(int, screenY);
    QFETCH(int, shift);

    WindowFixture fx;
    QVERIFY(fx.isValid());
    Form1& w = fx.start();
    QVERIFY(fx.show());
    QStringList items;
    // Forty rows, far more than the viewport shows, leave room to scroll both ways from row 10.
    for (int i = 1; i <= 40; ++i)
        items.append(QStringLiteral("/d/%1.csv").arg(i));
    w.fileList()->appendMany(items);
    FileListView* list = w.listView();
    list->scrollTo(w.fileList()->index(topItem - 1), QAbstractItemView::PositionAtTop);
    // The row at the viewport's top-left corner is the first visible one, and its height is taken
    // as the row height for the spots below.
    const int firstVisible = list->itemAtPoint(QPoint(5, 1));
    const int rowHeight = rectOf(list, firstVisible).height();
    const int height = list->viewport()->height();
    QVERIFY2(height > 4 * rowHeight, "the list shows at least four rows");

    int y = 0;
    switch (Spot(spot)) {
    // Half a row inside the top or bottom edge puts the pointer in the zone where the data rows
    // expect an exchange to scroll by one row.
    case Spot::TopZone:
        y = rowHeight / 2;
        break;
    case Spot::Middle:
        y = height / 2;
        break;
    case Spot::BottomZone:
        y = height - rowHeight / 2;
        break;
    case Spot::AboveLastFullRow:
    case Spot::LastFullRowTop: {
        // Counts forward while the next row's rectangle lies wholly inside the viewport, ending at
        // the last row shown in full; a partly shown row stops the count.
        int last = firstVisible;
        while (list->viewport()->rect().contains(rectOf(list, last + 1)))
            ++last;
        y = Spot(spot) == Spot::LastFullRowTop ? rectOf(list, last).top()
                                               : rectOf(list, last - 1).center().y();
        break;
    }
    }
    const QPoint at(20, y);
    if (screenY != 0) {
        // Moves the window vertically by the gap between the wanted and the current screen y of
        // the point, then checks that the point landed exactly there.
        w.move(w.x(), w.y() + screenY - list->viewport()->mapToGlobal(at).y());
        QCOMPARE(list->viewport()->mapToGlobal(at).y(), screenY);
    }
    const int under = list->itemAtPoint(at);
    QVERIFY(under > 0);
    // The pressed row must be at least partly visible, or the press would not land on it.
    const int from = under + dragFrom;
    QVERIFY(rectOf(list, from).intersects(list->viewport()->rect()));

    // Pressed at the pressed row's centre, then a single held move takes the pointer straight to
    // the chosen spot.
    press(list, QPoint(20, rectOf(list, from).center().y()));
    moveHeld(list, at);
    release(list, at);

    // After the exchange, the row under the pointer holds the pressed row's path, and the first
    // visible row has moved by shift.
    QCOMPARE(w.fileList()->itemText(under), items.at(from - 1));
    QCOMPARE(list->itemAtPoint(QPoint(5, 1)), firstVisible + shift);
}

void TestListReorder::dragPastAnEdgeMovesOneItem_data()
{
    QTest::addColumn<int>("topItem");
    QTest::addColumn<int>("pressed"); // counted from the first row shown
    QTest::addColumn<int>("beyond");  // pixels past the edge the pointer ends at; < 0: the top
    // Each row starts the drag a short way from the edge it heads for, or on the edge row itself,
    // and ends 15 pixels beyond that edge.
    QTest::newRow("down past the bottom edge") << 1 << 5 << 15;
    QTest::newRow("down, from the last row shown") << 1 << 0 << 15;
    QTest::newRow("up past the top edge") << 21 << 3 << -15;
    QTest::newRow("up, from the second row shown") << 21 << 2 << -15;
}

// The pointer moves one pixel at a time, as a real mouse does, from the pressed row's centre
// straight past the list's edge.
void TestListReorder::dragPastAnEdgeMovesOneItem()
{
    QFETCH(int, topItem);
    QFETCH(int, pressed);
    QFETCH(int, beyond);
    WindowFixture fx;
    Form1& w = fx.start();
    QVERIFY(fx.show());
    QStringList items;
    for (int i = 1; i <= 30; ++i)
        items.append(QStringLiteral("/d/f%1.csv").arg(i, 2, 10, QLatin1Char('0')));
    w.fileList()->appendMany(items);
    FileListView* list = w.listView();
    list->scrollTo(w.fileList()->index(topItem - 1), QAbstractItemView::PositionAtTop);
    const int firstVisible = list->itemAtPoint(QPoint(5, 1));
    int lastFull = firstVisible;
    while (list->viewport()->rect().contains(rectOf(list, lastFull + 1)))
        ++lastFull;
    // For example, topItem 1 and pressed 5 give from = 5; pressed 0 presses the last row shown in
    // full instead.
    const int from = pressed > 0 ? firstVisible + pressed - 1 : lastFull;
    const QPoint start(20, centreOf(list, from).y());
    // Going down, the pointer ends beyond pixels past the viewport's last pixel row, height - 1;
    // going up, it ends at the negative beyond itself, above y 0.
    const int endY = beyond > 0 ? list->viewport()->height() - 1 + beyond : beyond;

    press(list, start);
    // The loop stops as soon as y reaches endY without sending that move, so the final move to
    // endY and the release are sent after it.
    for (int y = start.y(); y != endY; y += beyond > 0 ? 1 : -1)
        moveHeld(list, QPoint(20, y));
    moveHeld(list, QPoint(20, endY));
    release(list, QPoint(20, endY));

    // With the dragged path taken out of both lists their orders must match: however many
    // exchanges happened, only that one item changed place.
    const QStringList after = w.fileList()->items();
    const QString dragged = items.at(from - 1);
    QStringList others = after;
    others.removeOne(dragged);
    QStringList expectedOthers = items;
    expectedOthers.removeOne(dragged);
    QCOMPARE(others, expectedOthers);
    // It went as far as the edge and the list scrolled on with it.
    const int now = int(after.indexOf(dragged)) + 1;
    const int firstNow = list->itemAtPoint(QPoint(5, 1));
    // Going down, the item must have passed the last row that was shown in full and the list must
    // have scrolled down; going up, it must lie above the former first visible row and the list
    // must have scrolled up.
    if (beyond > 0) {
        QVERIFY2(now > lastFull, qPrintable(QString::number(now)));
        QVERIFY(firstNow > firstVisible);
    } else {
        QVERIFY2(now < firstVisible, qPrintable(QString::number(now)));
        QVERIFY(firstNow < firstVisible);
    }
}

// Creates the application object and runs every slot of TestListReorder; the moc include supplies
// the meta-object for the Q_OBJECT class defined in this file.
QTEST_MAIN(TestListReorder)
#include "tst_listreorder.moc"
