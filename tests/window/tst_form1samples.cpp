/*
 * Tests the sample-files feature: at start-up the window records the files then in the samples
 * folder as a scrambled "Snapshot" value, and the load button later lists only recorded files that
 * still exist and are not already listed, then asks whether to open the folder. Each test builds a
 * WindowFixture, writes files with putSamples, starts or restarts the window, and checks the list,
 * the stored record and the dialog stub's recorded calls. Samples must exist before start() to be
 * recorded, and a restart keeps a non-empty record unchanged.
 */
#include "FileListModel.h"
#include "SampleFiles.h"
#include "WindowTestSupport.h"

#include <QDir>
#include <QFile>
#include <QPushButton>

using cindral::Form1;

namespace {

// The exact text every load passes to the question dialog; tests compare it whole, so a change of
// wording in the window must be matched here.
const QString kQuestion = QStringLiteral(
    "Would you like this software to open the folder where these sample files are stored (so "
    "that you can view them before working with them)?");

// No trailing slash; the answer test appends one to match the path the window asks to open.
QString samplesDir(const WindowFixture& fx)
{
    return fx.appDir() + QStringLiteral("/Samples");
}

// Creates the samples folder with the given files; returns their full paths in listing order
// (names ignoring case), which is the order the caller passes them in.
QStringList putSamples(const WindowFixture& fx, const QStringList& names)
{
    // The result is not checked here; a folder that cannot be made shows up as a failed open
    // below.
    QDir().mkpath(samplesDir(fx));
    QStringList paths;
    for (const QString& name : names) {
        const QString path = samplesDir(fx) + QLatin1Char('/') + name;
        // WriteOnly truncates a file of the same name, so a name given twice still holds exactly
        // these four bytes.
        QFile file(path);
        // A failed open or short write gives an empty list, so callers compare sizes to catch a
        // setup failure rather than work with half the files.
        if (!file.open(QIODevice::WriteOnly) || file.write("a,b\n") != 4)
            return {};
        paths.append(path);
    }
    return paths;
}

void loadSamples(Form1& w)
{
    // Clicked with the mouse so the button's signal connection is exercised, not only the slot it
    // calls.
    QTest::mouseClick(w.pushButton(9), Qt::LeftButton);
}

} // namespace

class TestForm1Samples : public QObject
{
    Q_OBJECT

private slots:
    void firstStartRecordsAndLoadLists();
    void recordIsKeptAcrossStarts();
    void noSamplesFolderRecordsNothingAndRetries();
    void loadingTwiceAddsNothingAndAsksAgain();
    void deletedSampleSkippedListedOneNotRepeated();
    void missingRecordAddsNothing();
    void answer_data();
    void answer();
    void loadWorksWhileBusy();
};

void TestForm1Samples::firstStartRecordsAndLoadLists()
{
    WindowFixture fx;
    QVERIFY(fx.isValid());
    // Names that exercise the byte-wise scrambling: non-ASCII, spaces, commas, quotes.
    const QStringList paths = putSamples(
        fx, {QStringLiteral("a.csv"), QStringLiteral("B \"quoted\", list.txt"),
             QStringLiteral("c\u00e9l\u00e8bre-\u00fc.csv"), QStringLiteral("D-no-dot")});
    QCOMPARE(paths.size(), 4);
    Form1& w = fx.start();
    // Recording at start-up raises no dialog.
    QVERIFY(fx.dialogs.calls.isEmpty());

    // Read from the file itself, so the record survives the settings format.
    const QString stored = fx.stored(QStringLiteral("Snapshot"));
    // The expected record is the full paths joined by '|' as UTF-8, e.g. "/d/a.csv" and "/d/b.csv"
    // give "/d/a.csv|/d/b.csv"; the scrambled value keeps that byte length even with the accented
    // name, and toLatin1 gives back one byte per character.
    const QByteArray plain = paths.join(QLatin1Char('|')).toUtf8();
    QCOMPARE(stored.size(), plain.size());
    QVERIFY(stored.toLatin1() != plain);
    QCOMPARE(cindral::UnscrambleText(stored.toLatin1(), cindral::SampleKey), plain);
    // Start-up only records; nothing is listed until the button is pressed.
    QCOMPARE(w.fileList()->count(), 0);

    loadSamples(w);
    QCOMPARE(w.fileList()->items(), paths);
    QCOMPARE(fx.dialogs.textsOf(QStringLiteral("question")), QStringList{kQuestion});
    QVERIFY(fx.dialogs.errorReports().isEmpty());
}

void TestForm1Samples::recordIsKeptAcrossStarts()
{
    WindowFixture fx;
    QVERIFY(fx.isValid());
    const QStringList paths =
        putSamples(fx, {QStringLiteral("one.csv"), QStringLiteral("two.csv")});
    QCOMPARE(paths.size(), 2);
    fx.start();
    const QString first = fx.stored(QStringLiteral("Snapshot"));
    QVERIFY(!first.isEmpty());

    // A sample added later is neither recorded nor loaded.
    QVERIFY(!putSamples(fx, {QStringLiteral("added-later.csv")}).isEmpty());
    Form1& w = fx.restart();
    // The restart read the existing record and did not retake it, so the later file stays out.
    QCOMPARE(fx.stored(QStringLiteral("Snapshot")), first);
    loadSamples(w);
    QCOMPARE(w.fileList()->items(), paths);
    QCOMPARE(fx.stored(QStringLiteral("Snapshot")), first);
}

void TestForm1Samples::noSamplesFolderRecordsNothingAndRetries()
{
    WindowFixture fx;
    QVERIFY(fx.isValid());
    Form1& w = fx.start();
    // With no folder the record reads as empty, unlike the "<missing>" of a window that never
    // started.
    QCOMPARE(fx.stored(QStringLiteral("Snapshot")), QString());

    loadSamples(w);
    QCOMPARE(w.fileList()->count(), 0);
    // The question is asked even when nothing could be loaded.
    QCOMPARE(fx.dialogs.textsOf(QStringLiteral("question")), QStringList{kQuestion});

    // An empty folder is no better than none.
    QVERIFY(QDir().mkpath(samplesDir(fx)));
    fx.restart();
    QCOMPARE(fx.stored(QStringLiteral("Snapshot")), QString());

    const QStringList paths = putSamples(fx, {QStringLiteral("late.csv")});
    QCOMPARE(paths.size(), 1);
    // An empty record is retaken at the next start, which is how the late sample gets recorded.
    Form1& again = fx.restart();
    loadSamples(again);
    QCOMPARE(again.fileList()->items(), paths);
    QVERIFY(fx.dialogs.errorReports().isEmpty());
}

void TestForm1Samples::loadingTwiceAddsNothingAndAsksAgain()
{
    WindowFixture fx;
    QVERIFY(fx.isValid());
    const QStringList paths = putSamples(fx, {QStringLiteral("x.csv"), QStringLiteral("y.csv")});
    QCOMPARE(paths.size(), 2);
    Form1& w = fx.start();

    loadSamples(w);
    loadSamples(w);
    QCOMPARE(w.fileList()->items(), paths);
    // The second load adds no duplicates but still asks, once per click.
    QCOMPARE(fx.dialogs.textsOf(QStringLiteral("question")), (QStringList{kQuestion, kQuestion}));

    // Once taken out, a sample comes back at the end.
    w.fileList()->remove(1);
    loadSamples(w);
    // As the expected order shows, remove(1) takes out the first item: [x, y] becomes [y], and
    // reloading appends x after it.
    QCOMPARE(w.fileList()->items(), (QStringList{paths.at(1), paths.at(0)}));
}

void TestForm1Samples::deletedSampleSkippedListedOneNotRepeated()
{
    WindowFixture fx;
    QVERIFY(fx.isValid());
    const QStringList paths =
        putSamples(fx, {QStringLiteral("1.csv"), QStringLiteral("2.csv"), QStringLiteral("3.csv")});
    QCOMPARE(paths.size(), 3);
    Form1& w = fx.start();

    QVERIFY(QFile::remove(paths.at(0)));
    w.fileList()->append(QStringLiteral("/elsewhere/file.csv"));
    w.fileList()->append(paths.at(2));
    loadSamples(w);
    // 1.csv was deleted and is skipped, 3.csv is already listed and not repeated, and 2.csv is
    // appended after the existing items.
    QCOMPARE(w.fileList()->items(),
             (QStringList{QStringLiteral("/elsewhere/file.csv"), paths.at(2), paths.at(1)}));
    QCOMPARE(fx.dialogs.textsOf(QStringLiteral("question")).size(), 1);
    QVERIFY(fx.dialogs.errorReports().isEmpty());
}

void TestForm1Samples::missingRecordAddsNothing()
{
    // A window that never started up has recorded nothing: the record reads as "False".
    WindowFixture fx;
    QVERIFY(fx.isValid());
    QVERIFY(!putSamples(fx, {QStringLiteral("s.csv")}).isEmpty());
    // Constructing the window directly skips start-up, so the record key is never written.
    fx.window = std::make_unique<Form1>(fx.dialogs, fx.appDir());
    QCOMPARE(fx.stored(QStringLiteral("Snapshot")), QStringLiteral("<missing>"));

    loadSamples(*fx.window);
    // The file exists but is not in any record, so nothing is loaded.
    QCOMPARE(fx.window->fileList()->count(), 0);
    QCOMPARE(fx.dialogs.textsOf(QStringLiteral("question")), QStringList{kQuestion});
    // Loading does not create a record either.
    QCOMPARE(fx.stored(QStringLiteral("Snapshot")), QStringLiteral("<missing>"));
}

void TestForm1Samples::answer_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("withSamples");
    QTest::newRow("Yes opens the folder") << true << true;
    QTest::newRow("No does nothing more") << false << true;
    QTest::newRow("Yes without samples still opens it") << true << false;
}

void TestForm1Samples::answer()
{
    QFETCH(bool, yes);
    QFETCH(bool, withSamples);
    WindowFixture fx;
    QVERIFY(fx.isValid());
    if (withSamples)
        QVERIFY(!putSamples(fx, {QStringLiteral("s.csv")}).isEmpty());
    Form1& w = fx.start();
    // Only the calls made by this load are examined.
    const int before = fx.dialogs.calls.size();

    // The stub answers the next question from this queue, so the answer is queued before the
    // click.
    fx.dialogs.questionAnswers.enqueue(yes);
    loadSamples(w);
    QStringList kinds;
    for (qsizetype i = before; i < fx.dialogs.calls.size(); ++i)
        kinds.append(fx.dialogs.calls.at(i).kind);
    if (yes) {
        QCOMPARE(kinds, (QStringList{QStringLiteral("question"), QStringLiteral("openFolder")}));
        QCOMPARE(fx.dialogs.textsOf(QStringLiteral("openFolder")),
                 QStringList{samplesDir(fx) + QLatin1Char('/')});
    } else {
        QCOMPARE(kinds, QStringList{QStringLiteral("question")});
    }
    // The files are listed whatever the answer is.
    QCOMPARE(w.fileList()->count(), withSamples ? 1 : 0);
}

void TestForm1Samples::loadWorksWhileBusy()
{
    WindowFixture fx;
    QVERIFY(fx.isValid());
    const QStringList paths = putSamples(fx, {QStringLiteral("s.csv")});
    QCOMPARE(paths.size(), 1);
    Form1& w = fx.start();
    w.beginBusy();
    // The slot is called directly, since a busy window is not driven by mouse clicks here.
    w.PushButton9_Click();
    QCOMPARE(w.fileList()->items(), paths);
    // Loading leaves the busy pointer in place rather than resetting it.
    QCOMPARE(w.pointer(), static_cast<int>(Form1::kPointerHourglass));
    w.endBusy();
}

QTEST_MAIN(TestForm1Samples)
#include "tst_form1samples.moc"
