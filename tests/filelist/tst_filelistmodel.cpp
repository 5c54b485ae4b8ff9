/*
 * Exercises FileListModel, whose own item numbers start at 1 while its Qt rows start at 0. The
 * tests cover append, appendMany, setItemText, remove and clear, with counts and texts checked
 * after each. They also check that every accessor rejects positions outside the list, that
 * ListHasItemText needs an exact match, that only the one column takes header text, and that a
 * bulk append is one row insertion.
 */
#include "FileListModel.h"
#include "RuntimeError.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using cindral::FileListModel;

class TestFileListModel : public QObject
{
    Q_OBJECT

private slots:
    void operationsKeepTheModelConsistent();
    void removalMovesLaterItemsUp();
    void sameTextMayStandTwice();
    void indexOutsideTheListIsAnError_data();
    void indexOutsideTheListIsAnError();
    void listHasItemText_data();
    void listHasItemText();
    void headerHoldsTheColumnText();
    void appendManyIsOneInsertion();
};

void TestFileListModel::operationsKeepTheModelConsistent()
{
    FileListModel model;
    // From here on the tester watches every signal the model emits. It fails the test if rows,
    // indexes or counts disagree with what the signals announced.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.append(QStringLiteral("/a.csv"));
    model.appendMany({QStringLiteral("/b.csv"), QStringLiteral("/c.csv")});
    // Item 2 is "/b.csv", so the list becomes a, B, c. Removing item 1 then leaves B, c.
    model.setItemText(2, QStringLiteral("/B.csv"));
    model.remove(1);
    QCOMPARE(model.count(), 2);
    QCOMPARE(model.itemText(1), QStringLiteral("/B.csv"));
    // Qt row 1 is the second item, "/c.csv", while itemText(1) above reads the first.
    QCOMPARE(model.data(model.index(1)).toString(), QStringLiteral("/c.csv"));
    model.clear();
    QCOMPARE(model.count(), 0);
    QCOMPARE(model.rowCount(), 0);
}

void TestFileListModel::removalMovesLaterItemsUp()
{
    FileListModel model;
    model.appendMany({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    model.remove(2);
    QCOMPARE(model.items(), QStringList({QStringLiteral("one"), QStringLiteral("three")}));
    // Once item 2 of three is removed, "three" moves from item 3 to item 2.
    QCOMPARE(model.itemText(2), QStringLiteral("three"));
}

void TestFileListModel::sameTextMayStandTwice()
{
    FileListModel model;
    model.append(QStringLiteral("/x/a.csv"));
    model.append(QStringLiteral("/x/a.csv"));
    QCOMPARE(model.count(), 2);
    // Only the first of the two equal entries goes, because remove works by position, not by text.
    model.remove(1);
    QCOMPARE(model.items(), QStringList({QStringLiteral("/x/a.csv")}));
}

void TestFileListModel::indexOutsideTheListIsAnError_data()
{
    QTest::addColumn<int>("index1");
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -1;
    // With two items, 0, -1 and 3 all fall outside the valid range 1 to 2.
    QTest::newRow("one past the end") << 3;
}

void TestFileListModel::indexOutsideTheListIsAnError()
{
    QFETCH(int, index1);
    FileListModel model;
    model.appendMany({QStringLiteral("a"), QStringLiteral("b")});
    QVERIFY_THROWS_EXCEPTION(cindral::RuntimeError, model.itemText(index1));
    QVERIFY_THROWS_EXCEPTION(cindral::RuntimeError, model.setItemText(index1, QStringLiteral("z")));
    QVERIFY_THROWS_EXCEPTION(cindral::RuntimeError, model.remove(index1));
    // A call that threw leaves the list as it was.
    QCOMPARE(model.items(), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
}

void TestFileListModel::listHasItemText_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    const QString path = QStringLiteral("/home/u/Data.csv");
    QTest::newRow("empty list") << QStringList() << path << false;
    QTest::newRow("only item") << QStringList{path} << path << true;
    QTest::newRow("last of several") << QStringList{"/a", "/b", path} << path << true;
    // Matching is case-sensitive and covers the whole text, as the prefix and longer-text rows
    // also show.
    QTest::newRow("other letter case") << QStringList{path} << path.toLower() << false;
    QTest::newRow("prefix only") << QStringList{path} << path.chopped(1) << false;
    QTest::newRow("longer text") << QStringList{path} << path + QLatin1Char(' ') << false;
    // An empty text counts as present when an item is empty.
    QTest::newRow("empty text, empty item") << QStringList{QString()} << QString() << true;
}

void TestFileListModel::listHasItemText()
{
    QFETCH(QStringList, items);
    QFETCH(QString, text);
    QFETCH(bool, expected);
    FileListModel model;
    model.appendMany(items);
    QCOMPARE(cindral::ListHasItemText(model, text), expected);
}

void TestFileListModel::headerHoldsTheColumnText()
{
    FileListModel model;
    QSignalSpy spy(&model, &QAbstractItemModel::headerDataChanged);
    QVERIFY(model.setHeaderData(0, Qt::Horizontal, QStringLiteral("File(s)")));
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("File(s)"));
    QCOMPARE(spy.count(), 1);
    // Only column 0 exists, so a header for column 1 is refused.
    QVERIFY(!model.setHeaderData(1, Qt::Horizontal, QStringLiteral("x")));
    // columnCount is called through the base class reference.
    QCOMPARE(static_cast<QAbstractItemModel&>(model).columnCount(), 1);
}

void TestFileListModel::appendManyIsOneInsertion()
{
    FileListModel model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QStringList paths;
    for (int i = 0; i < 100000; ++i)
        paths.append(QStringLiteral("/data/file%1.csv").arg(i));
    model.appendMany(paths);
    QCOMPARE(inserted.count(), 1);
    // The rowsInserted arguments are parent, first row and last row: one signal covers rows 0 to
    // 99999.
    QCOMPARE(inserted.at(0).at(1).toInt(), 0);
    QCOMPARE(inserted.at(0).at(2).toInt(), 99999);
    // In the model's 1-based numbering the last item is 100000.
    QCOMPARE(model.itemText(100000), QStringLiteral("/data/file99999.csv"));
    // An empty list emits no further insertion.
    model.appendMany({});
    QCOMPARE(inserted.count(), 1);
}

QTEST_GUILESS_MAIN(TestFileListModel)
#include "tst_filelistmodel.moc"
