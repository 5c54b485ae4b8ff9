// The list's reordering driven through a real X server: xdotool makes the button presses, the
// context menu takes the release as it does for a user. Run by tests/window/reorder-x11.sh
// under Xvfb, with and without a window manager; elsewhere it skips.
#include "FileListModel.h"
#include "FileListView.h"
#include "PreviewWindow.h"
#include "WindowTestSupport.h"

#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>

using cindral::FileListView;
using cindral::Form1;

namespace {

const QStringList kFive{"/d/a.csv", "/d/b.csv", "/d/c.csv", "/d/d.csv", "/d/e.csv"};

bool xdotool(const QStringList& arguments)
{
    const bool ok = QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
    QTest::qWait(150); // the X server's events reach the window
    return ok;
}

QStringList at(const QPoint& screen)
{
    return {QStringLiteral("mousemove"), QString::number(screen.x()), QString::number(screen.y())};
}

// Screen position of an item's centre.
QPoint rowOnScreen(FileListView* list, int index1)
{
    const QRect rect = list->visualRect(list->fileList()->index(index1 - 1));
    return list->viewport()->mapToGlobal(QPoint(40, rect.center().y()));
}

// Passes the pointer from one row to another in small steps, as a hand does.
bool hover(FileListView* list, int from, int to)
{
    const QPoint a = rowOnScreen(list, from);
    const QPoint b = rowOnScreen(list, to);
    for (int i = 1; i <= 6; ++i) {
        if (!xdotool(at(a + (b - a) * i / 6)))
            return false;
    }
    return true;
}

} // namespace

class TestReorderX11 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void contextMenuThenHoverKeepsTheOrder_data();
    void contextMenuThenHoverKeepsTheOrder();
    void leftDragMovesExactlyOneItem();
};

void TestReorderX11::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs a real X server: run tests/window/reorder-x11.sh");
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("needs xdotool");
}

void TestReorderX11::contextMenuThenHoverKeepsTheOrder_data()
{
    QTest::addColumn<bool>("preview");
    QTest::newRow("Escape") << false;
    QTest::newRow("Preview Changes") << true;
}

void TestReorderX11::contextMenuThenHoverKeepsTheOrder()
{
    QFETCH(bool, preview);
    WindowFixture fx;
    Form1& w = fx.start();
    w.move(20, 20);
    QVERIFY(fx.show());
    w.activateWindow();
    w.fileList()->appendMany(kFive);
    FileListView* list = w.listView();
    QMenu* menu = w.fileListMenu();

    QVERIFY(xdotool(at(rowOnScreen(list, 2)) << QStringLiteral("click") << QStringLiteral("3")));
    QTRY_VERIFY(menu->isVisible());
    if (preview) {
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")}));
        QTRY_VERIFY(w.previewWindow() && w.previewWindow()->isVisible());
        // Out of the way of the list.
        w.previewWindow()->setGeometry(700, 40, 500, 400);
    } else {
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    }
    QTRY_VERIFY(!menu->isVisible());

    QVERIFY(hover(list, 2, 5));
    QVERIFY(hover(list, 5, 1));
    QVERIFY(hover(list, 1, 4));
    QCOMPARE(w.fileList()->items(), kFive);
}

void TestReorderX11::leftDragMovesExactlyOneItem()
{
    WindowFixture fx;
    Form1& w = fx.start();
    w.move(20, 20);
    QVERIFY(fx.show());
    w.activateWindow();
    w.fileList()->appendMany(kFive);
    FileListView* list = w.listView();

    QVERIFY(xdotool(at(rowOnScreen(list, 2)) << QStringLiteral("mousedown") << QStringLiteral("1")));
    QVERIFY(hover(list, 2, 4));
    QVERIFY(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    QCOMPARE(w.fileList()->items(),
             (QStringList{"/d/a.csv", "/d/c.csv", "/d/d.csv", "/d/b.csv", "/d/e.csv"}));
    // The pointer goes on over other rows, no button held.
    QVERIFY(hover(list, 4, 1));
    QCOMPARE(w.fileList()->items(),
             (QStringList{"/d/a.csv", "/d/c.csv", "/d/d.csv", "/d/b.csv", "/d/e.csv"}));
}

QTEST_MAIN(TestReorderX11)
#include "tst_reorderx11.moc"
