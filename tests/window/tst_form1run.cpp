/*
 * Checks the run started by button 2: the refusals before it starts, the per-file work done off
 * the UI thread, progress texts and fill, output naming and name clashes, skipped binary files,
 * error reports with their offer to collect, the final summary box, stopping, closing, and
 * settings read again for each file. init and cleanup give each test a fresh WindowFixture and a
 * temporary folder holding "in" and "out". start points the output text at "out/" and records
 * every progressTextShown emission in m_texts. Many tests swap the per-file work through
 * setFileWork. Often they use WorkProbe, which wraps ProcessFile so it can run UI-thread actions
 * while a file is held and record which files got through the replace gate. After runToEnd the
 * tests compare the recorded texts, the dialog calls and the bytes on disk.
 */
#include "ErrorReport.h"
#include "FileListModel.h"
#include "FileListView.h"
#include "ProgressBar.h"
#include "RunWorkers.h"
#include "TestFiles.h"
#include "TransformBlock.h"
#include "WindowTestSupport.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <memory>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

using cindral::FileProgress;
using cindral::FileResult;
using cindral::Form1;
using cindral::RemoveChoice;
using cindral::RemoveOption;
using cindral::test::readAll;
using cindral::test::writeFile;

namespace {

// Builds the full report text expected for a description, located in Form1 at PushButton2_Click.
// The line argument is part of the compared text, so it must match the place the window reports.
QString report(const QString& description, int line)
{
    return cindral::ErrorReportText(description, QString::fromLatin1(cindral::kErrorTag),
                                    QStringLiteral("Form1"), QStringLiteral("PushButton2_Click"),
                                    line);
}

using FileMap = QMap<QString, QByteArray>;

// "in/f01.csv" ... in list order.
QStringList numberedFiles(int count)
{
    QStringList paths;
    for (int i = 1; i <= count; ++i)
        paths.append(QStringLiteral("in/f%1.csv").arg(i, 2, 10, QLatin1Char('0')));
    return paths;
}

// 37 bytes mixing a quoted field, empty fields, spaces after commas, CRLF and LF line ends, and a
// last line that ends in a comma without a line break. Expected outputs are always computed from
// it through TransformBlock.
const QByteArray kSample = "\"a\",b,, c, d,,\r\nx, y,,\n,,,\r\nlast,\"q\",";

// The per-file work, with `during` run on the UI thread while the worker holds the file. A
// window that froze during the work could not run it: the worker then gives up waiting
// after a while (a guard against hanging, not a measure) and records it. Files may be worked
// on ahead of their turn; only those let through to replace their targets are recorded.
struct WorkProbe
{
    // The callback gets the input path, so a test can act on one file only.
    std::function<void(const QString& input)> during;
    // Guards inputs and answered, because the work runs on worker threads while the test reads the
    // lists afterwards.
    QMutex mutex;
    QStringList inputs;   // every file that replaced its target, in order
    QList<bool> answered; // whether the window ran `during` while that file was held

    // The returned work captures this, so the probe must outlive the run that uses it.
    cindral::FileWork work()
    {
        return [this](const QString& input, const QString& output, const RemoveChoice& choice,
                      const cindral::ProgressSink& progress, const std::atomic<bool>* cancel,
                      const cindral::ReplaceGate& mayReplace) {
            // The promise is shared with the queued call. If the wait below times out and the work
            // returns, the queued call can still run later and set a promise that is still alive.
            auto handled = std::make_shared<std::promise<void>>();
            std::future<void> done = handled->get_future();
            // The queued call holds its own copy of the callback and does not read the member from
            // the UI thread.
            auto act = during;
            // QueuedConnection to qApp posts the call to the UI thread's event loop; the worker
            // then blocks on the future. So during runs only if the window keeps turning its loop.
            QMetaObject::invokeMethod(
                qApp,
                [act, handled, input] {
                    if (act)
                        act(input);
                    handled->set_value();
                },
                Qt::QueuedConnection);
            // ok is false if the UI thread did not run the call within ten seconds.
            const bool ok = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
            // The record is made inside the real gate's callback, so a file worked on ahead but
            // never let through to replace its target is not recorded.
            const cindral::ReplaceGate recorded =
                [&](const std::function<cindral::FileResult()>& replace) {
                    return mayReplace([&] {
                        {
                            QMutexLocker lock(&mutex);
                            inputs.append(input);
                            answered.append(ok);
                        }
                        // The real replace's result is passed back unchanged.
                        return replace();
                    });
                };
            return cindral::ProcessFile(input, output, choice, progress, cancel, recorded);
        };
    }
};

} // namespace

// Declares FileMap as a metatype so QTest can carry it in data columns and QFETCH can read it.
Q_DECLARE_METATYPE(FileMap)

class TestForm1Run : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void refusals_data();
    void refusals();
    void threeFilesShowProgressInTurn();
    void everyOptionWritesTheTransformedText_data();
    void everyOptionWritesTheTransformedText();
    void option3ShowsFirstAndLastLine_data();
    void option3ShowsFirstAndLastLine();
    void floodOfReportsShowsFirstAndLastLine();
    void outputInTheInputsOwnFolderReplacesIt();
    void outputsOfTheRunNeverReplaceEachOther_data();
    void outputsOfTheRunNeverReplaceEachOther();
    void binaryFilesAreSkippedAndListedAfterTheRun();
    void aChangeDuringALongRunCountsFromTheNextFile();
    void failingFilesAreReportedAndTheRunGoesOn();
    void aFileGivenUpWithoutAStopIsAFailure();
    void aResultNeverBegunIsNoSuccess();
    void fullDiskFailsEachFileAndKeepsItsTarget();
    void windowAnswersWhileAFileIsWorkedOn();
    void listChangesDuringARunAreSeenPositionByPosition();
    void whereIsReadAsEachFileStarts();
    void closingTheWindowAsksToStopTheRun_data();
    void closingTheWindowAsksToStopTheRun();
    void stopEndsTheRunAndKeepsTheTargetInWork_data();
    void stopEndsTheRunAndKeepsTheTargetInWork();
    void aDoubleClickStartsTheRunWithoutStoppingIt();
    void aBadFolderTakesThreeClicks_data();
    void aBadFolderTakesThreeClicks();
    void progressFollowsTheBytesOfTheRun();
    void aDialogOpenDuringARunDoesNotHoldItUp_data();
    void aDialogOpenDuringARunDoesNotHoldItUp();
    void aLargeFileAfterTheFirstIsNeverLost();
    void aWaitForAnotherRunIsShown();

private:
    Form1& start();
    QString inputPath(const QString& name, const QByteArray& data);
    void chooseSemiColon();

    // Made again in init for each test function and each data row.
    std::unique_ptr<WindowFixture> m_fixture;
    std::unique_ptr<QTemporaryDir> m_files;
    QString m_in;
    QString m_out;
    // Every progressTextShown emission as (fill value, text), in emission order.
    QList<QPair<double, QString>> m_texts;
};

void TestForm1Run::init()
{
    m_fixture = std::make_unique<WindowFixture>();
    m_files = std::make_unique<QTemporaryDir>();
    QVERIFY(m_fixture->isValid());
    QVERIFY(m_files->isValid());
    m_in = m_files->filePath(QStringLiteral("in"));
    m_out = m_files->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(m_in));
    QVERIFY(QDir().mkpath(m_out));
    // Emptied so no texts carry over from an earlier row.
    m_texts.clear();
}

void TestForm1Run::cleanup()
{
    // The fixture and its window are destroyed before the temporary folder they wrote into.
    m_fixture.reset();
    m_files.reset();
}

Form1& TestForm1Run::start()
{
    Form1& window = m_fixture->start();
    // The trailing separator is intended; outputInTheInputsOwnFolderReplacesIt sets a folder text
    // without one.
    window.text1()->setText(m_out + QLatin1Char('/'));
    connect(&window, &Form1::progressTextShown, this, [this](double value, const QString& text) {
        m_texts.append({value, text});
    });
    return window;
}

QString TestForm1Run::inputPath(const QString& name, const QByteArray& data)
{
    const QString path = m_in + QLatin1Char('/') + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A write failure only warns; the later comparisons on the file then show it.
    if (!writeFile(path, data))
        qWarning("cannot write %s", qPrintable(path));
    return path;
}

// Option 1 with the semi-colon replacement, under which "a,b" becomes "a;b" in the checks below.
void TestForm1Run::chooseSemiColon()
{
    Form1& window = *m_fixture->window;
    window.option(1)->click();
    window.combo1()->setCurrentIndex(cindral::ReplaceSemiColon);
}

void TestForm1Run::refusals_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<QString>("folder"); // "out" stands for the existing output folder
    QTest::addColumn<QString>("message");
    const QString noFiles = QStringLiteral("No files added.");
    const QString noFolder = QStringLiteral("Folder does not exist. Please select another folder.");
    // The three empty-list rows all expect the no-files message whatever the folder text, so the
    // list is checked before the folder.
    QTest::newRow("empty list, missing folder") << 0 << "/no/such/folder/" << noFiles;
    QTest::newRow("empty list, empty folder text") << 0 << "" << noFiles;
    QTest::newRow("empty list, good folder") << 0 << "out" << noFiles;
    QTest::newRow("missing folder") << 2 << "/no/such/folder/" << noFolder;
    QTest::newRow("empty folder text") << 2 << "" << noFolder;
    QTest::newRow("folder text names a file") << 2 << "file" << noFolder;
}

void TestForm1Run::refusals()
{
    QFETCH(int, files);
    QFETCH(QString, folder);
    QFETCH(QString, message);
    Form1& window = start();
    for (int i = 0; i < files; ++i)
        window.fileList()->append(inputPath(QStringLiteral("f%1.csv").arg(i), "a,b"));
    if (folder == QLatin1String("out"))
        folder = m_out;
    else if (folder == QLatin1String("file"))
        folder = inputPath(QStringLiteral("f0.csv"), "a,b");
    window.text1()->setText(folder);

    window.pushButton(2)->click();

    QCOMPARE(m_fixture->dialogs.messages(), QStringList{message});
    QCOMPARE(m_fixture->dialogs.errorReports(), QStringList());
    QCOMPARE(m_texts.size(), 0);
    QCOMPARE(window.progressBar()->progressText(), QString());
    QCOMPARE(window.pointer(), Form1::kPointerDefault);
    QCOMPARE(QDir(m_out).entryList(QDir::Files), QStringList());
    // With files listed, f0.csv must be untouched. With none, f0.csv was never written, so the
    // unreadable result is expected.
    QCOMPARE(readAll(m_in + QStringLiteral("/f0.csv")),
             files ? QByteArray("a,b") : QByteArray("<unreadable>"));
}

void TestForm1Run::threeFilesShowProgressInTurn()
{
    Form1& window = start();
    chooseSemiColon();
    // Three inputs of equal size (3 bytes each), so each file is a third of the run's bytes.
    for (const char* name : {"a.csv", "b.txt", "c.csv"})
        window.fileList()->append(inputPath(QString::fromLatin1(name), "1,2"));
    QList<int> pointers;
    // Records the pointer at each progress text, including the closing empty one.
    connect(&window, &Form1::progressTextShown, this, [&] { pointers.append(window.pointer()); });

    QVERIFY(runToEnd(window));

    QCOMPARE(m_fixture->dialogs.messages(), QStringList{"Done."});
    QCOMPARE(m_fixture->dialogs.errorReports(), QStringList());
    // The fill is the share of the run's bytes done before each file; at rest, empty and no text.
    const QList<QPair<double, QString>> expected{
        {0.0, "Processing: a.csv (file 1 of 3)"},
        {100.0 / 3.0, "Processing: b.txt (file 2 of 3)"},
        {200.0 / 3.0, "Processing: c.csv (file 3 of 3)"},
        {0.0, ""},
    };
    QCOMPARE(m_texts.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(m_texts[i].second, expected[i].second);
        QVERIFY2(qAbs(m_texts[i].first - expected[i].first) < 1e-9,
                 qPrintable(QString::number(m_texts[i].first)));
    }
    // The hourglass shows from the first file on and is gone at the end.
    QCOMPARE(pointers, (QList<int>{0, 11, 11, 0}));
    QCOMPARE(window.pointer(), Form1::kPointerDefault);
    // At rest the bar is empty again.
    QCOMPARE(window.progressBar()->progressValue(), 0.0);
    for (const char* name : {"a.csv", "b.txt", "c.csv"})
        QCOMPARE(readAll(m_out + QLatin1Char('/') + QLatin1String(name)), QByteArray("1;2"));
}

void TestForm1Run::everyOptionWritesTheTransformedText_data()
{
    QTest::addColumn<int>("option");
    // The position chosen in the replacement combo; -1 stands for options that have no
    // replacement.
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("custom");
    QTest::newRow("1 nothing") << 1 << 0 << "";
    QTest::newRow("1 comma-space") << 1 << 1 << "";
    QTest::newRow("1 semi-colon") << 1 << 2 << "";
    // A custom text that is not ASCII. The expected output converts it with toLocal8Bit, as the
    // checks do.
    QTest::newRow("1 custom, not ASCII") << 1 << 3 << QStringLiteral(" \u00e9|\u20ac ");
    QTest::newRow("1 custom, empty") << 1 << 3 << "";
    QTest::newRow("2 nothing") << 2 << 0 << "";
    QTest::newRow("2 comma-space") << 2 << 1 << "";
    QTest::newRow("2 semi-colon") << 2 << 2 << "";
    QTest::newRow("2 custom") << 2 << 3 << "<,>";
    QTest::newRow("3") << 3 << -1 << "";
    QTest::newRow("4") << 4 << -1 << "";
    QTest::newRow("1 with no list position") << 1 << -1 << "";
}

void TestForm1Run::everyOptionWritesTheTransformedText()
{
    QFETCH(int, option);
    QFETCH(int, position);
    QFETCH(QString, custom);
    Form1& window = start();
    window.option(option)->click();
    // Option 2 has its own combo and text box (combo2, text3); every other option uses combo1 and
    // text2.
    QComboBox* combo = option == 2 ? window.combo2() : window.combo1();
    QLineEdit* text = option == 2 ? window.text3() : window.text2();
    combo->setCurrentIndex(position);
    text->setText(custom);
    // A block boundary and a longer file, so the streamed work is compared with the whole-text one.
    const QByteArray big = kSample.repeated(int(3 * cindral::ReadBlockSize / kSample.size()) + 7);
    window.fileList()->append(inputPath(QStringLiteral("small.csv"), kSample));
    window.fileList()->append(inputPath(QStringLiteral("big.csv"), big));
    window.fileList()->append(inputPath(QStringLiteral("empty.csv"), QByteArray()));

    QVERIFY(runToEnd(window));

    QCOMPARE(m_fixture->dialogs.errorReports(), QStringList());
    QCOMPARE(m_fixture->dialogs.messages(), QStringList{"Done."});
    RemoveChoice choice;
    choice.option = RemoveOption(option);
    // Options 3 and 4 carry replacement -1, matching the rows.
    choice.replacement = option <= 2 ? position : -1;
    choice.customText = custom.toLocal8Bit();
    QCOMPARE(readAll(m_out + QStringLiteral("/small.csv")),
             cindral::TransformBlock(kSample, choice));
    // A plain == under QVERIFY, so a mismatch does not print the whole big file.
    QVERIFY(readAll(m_out + QStringLiteral("/big.csv")) == cindral::TransformBlock(big, choice));
    QCOMPARE(readAll(m_out + QStringLiteral("/empty.csv")), QByteArray());
}

void TestForm1Run::option3ShowsFirstAndLastLine_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("lineTexts");
    QTest::newRow("two lines") << "data.csv" << QByteArray("a,\nb,,")
                               << QStringList{
                                      "Removing comma [data.csv] line 1 of 2 (file 1 of 1)",
                                      "Removing comma [data.csv] line 2 of 2 (file 1 of 1)"};
    // A trailing line break counts as the start of an empty third line, so the texts read "of 3".
    QTest::newRow("final line break")
        << "data.csv" << QByteArray("a,\nb,,\n")
        << QStringList{"Removing comma [data.csv] line 1 of 3 (file 1 of 1)",
                       "Removing comma [data.csv] line 3 of 3 (file 1 of 1)"};
    // An empty file shows no line texts, only the processing text and the closing empty one.
    QTest::newRow("empty file") << "data.csv" << QByteArray() << QStringList();
    // "%1" and "%2" in the name must come out literally and not be filled in as placeholders.
    QTest::newRow("name with place markers")
        << "x%2 %1.csv" << QByteArray("a,\nb,,")
        << QStringList{"Removing comma [x%2 %1.csv] line 1 of 2 (file 1 of 1)",
                       "Removing comma [x%2 %1.csv] line 2 of 2 (file 1 of 1)"};
}

void TestForm1Run::option3ShowsFirstAndLastLine()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, text);
    QFETCH(QStringList, lineTexts);
    Form1& window = start();
    window.option(3)->click();
    window.fileList()->append(inputPath(name, text));

    QVERIFY(runToEnd(window));

    QStringList shown;
    for (const auto& [value, t] : std::as_const(m_texts))
        shown.append(t);
    // The expected sequence is the file's processing text, then the line texts, then the empty
    // text shown at rest.
    QCOMPARE(shown, QStringList{"Processing: " + name + " (file 1 of 1)"} + lineTexts +
                        QStringList{QString()});
    QCOMPARE(readAll(m_out + QLatin1Char('/') + name),
             cindral::TransformBlock(text, {RemoveOption::Option3, -1, {}}));
}

void TestForm1Run::floodOfReportsShowsFirstAndLastLine()
{
    Form1& window = start();
    window.option(3)->click();
    window.fileList()->append(inputPath(QStringLiteral("many.csv"), "x"));
    // 200000 progress reports in a tight loop. The window may drop some, but it must show the
    // first and the last.
    constexpr qint64 kLines = 200000;
    window.setFileWork([](const QString&, const QString&, const RemoveChoice&,
                          const cindral::ProgressSink& progress, const std::atomic<bool>*,
                          const cindral::ReplaceGate&) {
        for (qint64 line = 1; line <= kLines; ++line)
            progress(FileProgress{0, 0, line, kLines});
        return FileResult();
    });

    QVERIFY(runToEnd(window));

    QStringList shown;
    for (const auto& [value, t] : std::as_const(m_texts)) {
        if (t.startsWith(QLatin1String("Removing comma")))
            shown.append(t);
    }
    QVERIFY(shown.size() >= 2);
    QCOMPARE(shown.first(),
             QStringLiteral("Removing comma [many.csv] line 1 of 200000 (file 1 of 1)"));
    QCOMPARE(shown.last(),
             QStringLiteral("Removing comma [many.csv] line 200000 of 200000 (file 1 of 1)"));
    // Coalesced, never out of order.
    qint64 previous = 0;
    for (const QString& t : std::as_const(shown)) {
        const qint64 line = t.section(QLatin1Char(' '), 4, 4).toLongLong();
        QVERIFY2(line > previous, qPrintable(t));
        previous = line;
    }
    QCOMPARE(m_texts.last().second, QString());
}

void TestForm1Run::outputInTheInputsOwnFolderReplacesIt()
{
    Form1& window = start();
    chooseSemiColon();
    const QString input = inputPath(QStringLiteral("same.csv"), "a,b\n");
    window.fileList()->append(input);
    // The output folder is the input's own folder, so the target path is the input itself.
    window.text1()->setText(m_in); // no trailing separator

    QVERIFY(runToEnd(window));

    QCOMPARE(m_fixture->dialogs.messages(),
             QStringList{"Done.\n\n1 file was cleaned in place. Undo Last Run puts it back."});
    QCOMPARE(readAll(input), QByteArray("a;b\n"));
    // No other entry, hidden or not, is left beside the cleaned file.
    QCOMPARE(QDir(m_in).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"same.csv"});
}

void TestForm1Run::outputsOfTheRunNeverReplaceEachOther_data()
{
    // Paths are relative to the test's folder, which holds "in" and "out".
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<FileMap>("files");
    // Each link is created with the stored target text as given, so "../in/b.csv" is relative to
    // the link's own folder.
    QTest::addColumn<FileMap>("links"); // link path -> target
    QTest::addColumn<QStringList>("refused");
    QTest::addColumn<FileMap>("after");
    QTest::addColumn<QString>("done");
    const QString sameName =
        QStringLiteral("\n\nFailed:\nAnother file of this run has the same name: ");
    const QString inPlace =
        QStringLiteral("\n\n1 file was cleaned in place. Undo Last Run puts it back.");
    // Two inputs share a file name and one output folder. The first replaces the older
    // "out/data.csv"; the second is refused and left as it was.
    QTest::newRow("same name from two folders")
        << QStringList{"in/one/data.csv", "in/two/data.csv"} << "out"
        << FileMap{{"in/one/data.csv", "first,"},
                   {"in/two/data.csv", "second,"},
                   {"out/data.csv", "older"}}
        << FileMap() << QStringList{"data.csv"}
        << FileMap{{"out/data.csv", "first;"}, {"in/two/data.csv", "second,"}}
        << "Done. 1 file cleaned, 1 failed." + sameName + "data.csv";
    // The first input's target is the second input. The first is refused, and the second is
    // cleaned in place within the output folder.
    QTest::newRow("output is a later input")
        << QStringList{"in/x.csv", "out/x.csv"} << "out"
        << FileMap{{"in/x.csv", "a,"}, {"out/x.csv", "b,"}} << FileMap() << QStringList{"x.csv"}
        << FileMap{{"in/x.csv", "a,"}, {"out/x.csv", "b;"}}
        << "Done. 1 file cleaned, 1 failed." + sameName + "x.csv" + inPlace;
    // "out/a.csv" is a link to "in/b.csv", so a's target resolves to a later input. a is refused,
    // and b writes "out/b.csv".
    QTest::newRow("output through a link is a later input")
        << QStringList{"in/a.csv", "in/b.csv"} << "out"
        << FileMap{{"in/a.csv", "a,"}, {"in/b.csv", "b,"}} << FileMap{{"out/a.csv", "../in/b.csv"}}
        << QStringList{"a.csv"} << FileMap{{"in/b.csv", "b,"}, {"out/b.csv", "b;"}}
        << "Done. 1 file cleaned, 1 failed." + sameName + "a.csv";
    // The same file listed twice in its own folder is cleaned once and counted as one file cleaned
    // in place, with no failure.
    QTest::newRow("same file listed twice, in place")
        << QStringList{"in/x.csv", "in/x.csv"} << "in" << FileMap{{"in/x.csv", "a,b,"}} << FileMap()
        << QStringList() << FileMap{{"in/x.csv", "a;b;"}} << "Done." + inPlace;
    // The first file holds a NUL byte and is skipped, so its name stays free and the second
    // "data.csv" takes the output.
    QTest::newRow("a skipped binary file leaves its output to a later file")
        << QStringList{"in/one/data.csv", "in/two/data.csv"} << "out"
        << FileMap{{"in/one/data.csv", QByteArray("a,\0b,", 5)}, {"in/two/data.csv", "second,"}}
        << FileMap() << QStringList() << FileMap{{"out/data.csv", "second;"}}
        << "Done. 1 file cleaned, 1 skipped (not a text file).\n\nSkipped (not a text file):\n"
           "data.csv";
    // Thirty other files between the pair do not hide the clash. 31 cleaned is the 30 numbered
    // files plus the first "data.csv".
    QTest::newRow("many files, one pair")
        << (QStringList{"in/one/data.csv"} + numberedFiles(30) + QStringList{"in/two/data.csv"})
        << "out" << FileMap{{"in/one/data.csv", "first,"}, {"in/two/data.csv", "second,"}}
        << FileMap() << QStringList{"data.csv"}
        << FileMap{{"out/data.csv", "first;"}, {"out/f29.csv", "1;"}}
        << "Done. 31 files cleaned, 1 failed." + sameName + "data.csv";
}

void TestForm1Run::outputsOfTheRunNeverReplaceEachOther()
{
    QFETCH(QStringList, list);
    QFETCH(QString, folder);
    QFETCH(FileMap, files);
    QFETCH(FileMap, links);
    QFETCH(QStringList, refused);
    QFETCH(FileMap, after);
    QFETCH(QString, done);
    Form1& window = start();
    chooseSemiColon();
    const QString root = m_files->path() + QLatin1Char('/');
    // Listed paths given no content in the row get "1,", which the semi-colon choice turns into
    // "1;".
    for (const QString& path : std::as_const(list)) {
        if (!files.contains(path))
            files.insert(path, "1,");
    }
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QVERIFY(QDir().mkpath(QFileInfo(root + it.key()).absolutePath()));
        QVERIFY(writeFile(root + it.key(), it.value()));
    }
    for (auto it = links.cbegin(); it != links.cend(); ++it)
        QVERIFY(QFile::link(QString::fromUtf8(it.value()), root + it.key()));
    for (const QString& path : std::as_const(list))
        window.fileList()->append(root + path);
    window.text1()->setText(root + folder);

    QVERIFY(runToEnd(window));

    QStringList expected;
    for (const QString& name : std::as_const(refused))
        expected.append(report("Another file of this run has the same name: " + name, 202));
    QCOMPARE(m_fixture->dialogs.errorReports(), expected);
    QCOMPARE(m_fixture->dialogs.messages(), QStringList{done});
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        QCOMPARE(readAll(root + it.key()), it.value());
}

void TestForm1Run::binaryFilesAreSkippedAndListedAfterTheRun()
{
    Form1& window = start();
    chooseSemiColon();
    QStringList names;
    // Twelve files with a NUL byte, so the summary has to shorten its list of skipped names.
    for (int i = 1; i <= 12; ++i) {
        names.append(QStringLiteral("b%1.bin").arg(i, 2, 10, QLatin1Char('0')));
        window.fileList()->append(inputPath(names.last(), QByteArray("a,\0b,", 5)));
    }
    window.fileList()->append(inputPath(QStringLiteral("text.csv"), "a,b"));
    // An existing target of a skipped file; it must keep its content.
    QVERIFY(writeFile(m_out + QStringLiteral("/b01.bin"), "old"));

    QVERIFY(runToEnd(window));

    QCOMPARE(m_fixture->dialogs.errorReports(), QStringList());
    // The summary names the first ten skipped files and counts the rest as "and 2 more".
    QCOMPARE(m_fixture->dialogs.messages(),
             QStringList{"Done. 1 file cleaned, 12 skipped (not a text file).\n\n"
                         "Skipped (not a text file):\n" +
                         names.mid(0, 10).join('\n') + "\nand 2 more"});
    QStringList shown;
    for (const auto& [value, t] : std::as_const(m_texts))
        shown.append(t);
    // Each skip shows its own text right after that file's processing text and before the next
    // file's.
    QCOMPARE(shown.mid(0, 3), (QStringList{"Processing: b01.bin (file 1 of 13)",
                                           "Skipped (not a text file): b01.bin",
                                           "Processing: b02.bin (file 2 of 13)"}));
    QCOMPARE(readAll(m_out + QStringLiteral("/b01.bin")), QByteArray("old"));
    // Apart from the target that was already there, only the text file gets an output.
    QCOMPARE(QDir(m_out).entryList(QDir::Files), (QStringList{"b01.bin", "text.csv"}));
    QCOMPARE(readAll(m_out + QStringLiteral("/text.csv")), QByteArray("a;b"));
}

void TestForm1Run::aChangeDuringALongRunCountsFromTheNextFile()
{
    Form1& window = start();
    window.option(1)->click();
    // A custom replacement text. It is changed once the run is under way.
    window.combo1()->setCurrentIndex(cindral::ReplaceCustom);
    window.text2()->setText(QStringLiteral("+"));
    const QStringList names = numberedFiles(40);
    for (const QString& name : names)
        window.fileList()->append(inputPath(QFileInfo(name).fileName(), "a,b"));
    // Files after the sixth may be worked on already when it starts: they must not keep "+".
    connect(&window, &Form1::progressTextShown, this, [&](double, const QString& text) {
        // Index 5 is f06. The check below expects "#" from that file on, so the change is taken
        // for the file whose start text triggered it.
        if (text == QLatin1String("Processing: f06.csv (file 6 of 40)"))
            window.text2()->setText(QStringLiteral("#"));
    });
    // No during callback; the probe only records which files reached the replace gate, and in what
    // order.
    WorkProbe probe;
    window.setFileWork(probe.work());

    QVERIFY(runToEnd(window));

    // All 40 files got through, in list order.
    QCOMPARE(probe.inputs.size(), 40);
    for (int i = 0; i < 40; ++i) {
        const QString name = QFileInfo(names[i]).fileName();
        QCOMPARE(QFileInfo(probe.inputs[i]).fileName(), name);
        QCOMPARE(readAll(m_out + QLatin1Char('/') + name), QByteArray(i < 5 ? "a+b" : "a#b"));
    }
}

void TestForm1Run::failingFilesAreReportedAndTheRunGoesOn()
{
    Form1& window = start();
    chooseSemiColon();
    // A folder standing at a target's name can't be replaced, not even by root.
    QVERIFY(QDir().mkpath(m_out + QStringLiteral("/blocked.csv")));
    QVERIFY(QDir().mkpath(m_in + QStringLiteral("/folder.csv")));
    // In order: a good file, a missing file, a folder, an input whose target is blocked, and a
    // good file.
    const QStringList inputs{
        inputPath(QStringLiteral("first.csv"), "1,"),
        m_in + QStringLiteral("/missing.csv"),
        m_in + QStringLiteral("/folder.csv"),
        inputPath(QStringLiteral("blocked.csv"), "2,"),
        inputPath(QStringLiteral("last.csv"), "3,"),
    };
    window.fileList()->appendMany(inputs);
    // Each report from the second on offers to collect the rest; here they are all seen.
    m_fixture->dialogs.collectAnswers << false << false;

    QVERIFY(runToEnd(window));

    QCOMPARE(m_fixture->dialogs.errorReports(), (QStringList{
                                                    report("File not found: missing.csv", 120),
                                                    report("Is a folder: folder.csv", 120),
                                                    report("Is a folder: blocked.csv", 202),
                                                }));
    // The report text carries the handler name and the line in this form.
    QVERIFY(report("x", 120).contains(
        "\r\nin Tessory2021/08/31.Form1.PushButton2_Click at line 120\r\r"));
    // Both queued answers were used up, so exactly two reports offered to collect.
    QCOMPARE(m_fixture->dialogs.collectAnswers.size(), 0);
    QCOMPARE(
        m_fixture->dialogs.messages(),
        QStringList{"Done. 2 files cleaned, 3 failed.\n\nFailed:\nFile not found: missing.csv\n"
                    "Is a folder: folder.csv\nIs a folder: blocked.csv"});
    QCOMPARE(readAll(m_out + QStringLiteral("/first.csv")), QByteArray("1;"));
    QCOMPARE(readAll(m_out + QStringLiteral("/last.csv")), QByteArray("3;"));
    // The blocking folder is left standing.
    QVERIFY(QFileInfo(m_out + QStringLiteral("/blocked.csv")).isDir());
    // Nothing is written for an input that can't be read, and no temporary file stays.
    QCOMPARE(QDir(m_out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"blocked.csv", "first.csv", "last.csv"}));
    QCOMPARE(window.pointer(), Form1::kPointerDefault);
    QCOMPARE(window.progressBar()->progressText(), QString());
    QCOMPARE(window.progressBar()->progressValue(), 0.0);
}

// A begun file that comes back unwritten although nobody stopped the run is a failure: never
// counted as cleaned, and the run goes on to the next file.
void TestForm1Run::aFileGivenUpWithoutAStopIsAFailure()
{
    Form1& window = start();
    chooseSemiColon();
    window.fileList()->appendMany({inputPath(QStringLiteral("first.csv"), "1,"),
                                   inputPath(QStringLiteral("given-up.csv"), "2,"),
                                   inputPath(QStringLiteral("last.csv"), "3,")});
    window.setFileWork([](const QString& input, const QString& output, const RemoveChoice& choice,
                          const cindral::ProgressSink& progress, const std::atomic<bool>* cancel,
                          const cindral::ReplaceGate& mayReplace) {
        // Returns cancelled for this one input without any stop being asked for; the other inputs
        // get the real work.
        if (input.endsWith(QLatin1String("given-up.csv"))) {
            FileResult result;
            result.cancelled = true;
            return result;
        }
        return cindral::ProcessFile(input, output, choice, progress, cancel, mayReplace);
    });

    QVERIFY(runToEnd(window));

    QCOMPARE(m_fixture->dialogs.errorReports(),
             QStringList{report("Not written: given-up.csv", 202)});
    QCOMPARE(m_fixture->dialogs.messages(),
             QStringList{"Done. 2 files cleaned, 1 failed.\n\nFailed:\nNot written: given-up.csv"});
    QCOMPARE(readAll(m_out + QStringLiteral("/first.csv")), QByteArray("1;"));
    QCOMPARE(readAll(m_out + QStringLiteral("/last.csv")), QByteArray("3;"));
    // No output is left for the file that was given up.
    QVERIFY(!QFileInfo::exists(m_out + QStringLiteral("/given-up.csv")));
}

void TestForm1Run::aResultNeverBegunIsNoSuccess()
{
    // Workers with a work that never runs any file, and a count of 1.
    cindral::RunWorkers workers(
        [](const QString&, const QString&, const RemoveChoice&, const cindral::ProgressSink&,
           const std::atomic<bool>*, const cindral::ReplaceGate&) { return FileResult(); },
        1);
    // A result taken for a file the workers were never asked to begin must not report ok.
    QVERIFY(!workers.takeResult(1).ok());
}

void TestForm1Run::fullDiskFailsEachFileAndKeepsItsTarget()
{
    // The output folder is a small file system of its own, filled up; only root may mount one.
    const QByteArray out = QFile::encodeName(m_out);
    // A 64 KiB tmpfs mounted over "out". Without the privilege the test is skipped, with the
    // system's error text.
    if (::mount("tmpfs", out.constData(), "tmpfs", 0, "size=64k") != 0)
        QSKIP(qPrintable(QStringLiteral("can't mount a small file system here (needs root): %1")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)))));
    // Detaches the mount when the test returns, including the early return of a failed check, so
    // the temporary folder can be removed.
    struct Unmount
    {
        QByteArray path;
        ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
    } unmount{out};
    // A target written before the file system is filled; it must survive the run.
    QVERIFY(writeFile(m_out + QStringLiteral("/old.csv"), "old"));
    const int filler = ::open((out + "/filler").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(filler >= 0);
    const QByteArray chunk(4096, 'f');
    // Writes 4 KiB chunks until a write fails. The errno check then confirms that the failure was
    // a full disk.
    while (::write(filler, chunk.constData(), size_t(chunk.size())) > 0) {
    }
    QCOMPARE(errno, ENOSPC);
    ::close(filler);

    Form1& window = start();
    chooseSemiColon();
    // A new target, an existing target and a 20000-byte input; with the disk full, each of them
    // fails.
    window.fileList()->appendMany({inputPath(QStringLiteral("small.csv"), "1,"),
                                   inputPath(QStringLiteral("old.csv"), "2,"),
                                   inputPath(QStringLiteral("large.csv"), QByteArray(20000, ','))});
    // The second report is answered with its default: the rest are collected for the end.
    QVERIFY(runToEnd(window));

    // Only two reports are shown; the third failure is collected into the summary.
    QCOMPARE(m_fixture->dialogs.errorReports(),
             (QStringList{report("Disk full: small.csv", 202), report("Disk full: old.csv", 202)}));
    QCOMPARE(m_fixture->dialogs.messages(),
             QStringList{"Done. 0 files cleaned, 3 failed.\n\nFailed:\nDisk full: small.csv\n"
                         "Disk full: old.csv\nDisk full: large.csv"});
    QCOMPARE(readAll(m_out + QStringLiteral("/old.csv")), QByteArray("old"));
    // No temporary file is left next to the filler and the kept target.
    QCOMPARE(QDir(m_out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"filler", "old.csv"}));
}

void TestForm1Run::windowAnswersWhileAFileIsWorkedOn()
{
    Form1& window = start();
    // The window is shown so the typed keys reach the line edit.
    QVERIFY(m_fixture->show());
    window.option(1)->click();
    window.combo1()->setCurrentIndex(cindral::ReplaceCustom);
    window.text2()->setText(QStringLiteral("+"));
    window.fileList()->append(inputPath(QStringLiteral("a.csv"), "a,b"));
    window.fileList()->append(inputPath(QStringLiteral("b.csv"), "a,b"));
    const QString elsewhere = m_files->filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    int clicksSeen = 0;
    // Counts the button's clicked signal. One click means typing during the run did not press it
    // again.
    connect(window.pushButton(2), &QPushButton::clicked, this, [&] { ++clicksSeen; });
    WorkProbe probe;
    probe.during = [&](const QString& input) {
        if (!input.endsWith(QLatin1String("a.csv")))
            return;
        // A key typed while the first file is in work counts from the next file on.
        QTest::keyClick(window.text2(), Qt::Key_End);
        QTest::keyClicks(window.text2(), QStringLiteral("#"));
        // The output folder is read again for every file.
        window.text1()->setText(elsewhere);
    };
    window.setFileWork(probe.work());

    QTest::mouseClick(window.pushButton(2), Qt::LeftButton);
    // The run was started by a mouse click, not by runToEnd, so the test waits up to a minute for
    // it to end.
    QVERIFY(QTest::qWaitFor([&] { return !window.isRunning(); }, 60000));

    QCOMPARE(clicksSeen, 1);
    // The window ran during for both files within the probe's wait.
    QCOMPARE(probe.answered, (QList<bool>{true, true}));
    QCOMPARE(probe.inputs.size(), 2);
    QCOMPARE(m_fixture->dialogs.messages(), QStringList{"Done."});
    QCOMPARE(window.text2()->text(), QStringLiteral("+#"));
    QCOMPARE(readAll(m_out + QStringLiteral("/a.csv")), QByteArray("a+b"));
    QCOMPARE(readAll(elsewhere + QStringLiteral("/b.csv")), QByteArray("a+#b"));
    QVERIFY(!QFileInfo::exists(m_out + QStringLiteral("/b.csv")));
    QVERIFY(!window.isRunning());
}

void TestForm1Run::listChangesDuringARunAreSeenPositionByPosition()
{
    Form1& window = start();
    chooseSemiColon();
    cindral::FileListModel& list = *window.fileList();
    for (const char* name : {"a.csv", "b.csv", "c.csv"})
        list.append(inputPath(QString::fromLatin1(name), "1,"));
    const QString added = inputPath(QStringLiteral("added.csv"), "1,");
    int countWhileBusy = -1;
    WorkProbe probe;
    probe.during = [&](const QString& input) {
        if (!input.endsWith(QLatin1String("a.csv")))
            return;
        // The entry added during the run is listed but never worked on, as the checks show.
        list.append(added);
        // Reordering exchanges the texts of two positions.
        const QString second = list.itemText(2);
        list.setItemText(2, list.itemText(3));
        list.setItemText(3, second);
        // Removal is refused while the run is busy.
        window.listView()->selectItem(1);
        // Position 1 is selected and the list's key handler is called. The count of 4 (the three
        // files plus the added one) shows that nothing was removed.
        window.ListView1_KeyDown(Qt::NoModifier);
        countWhileBusy = list.count();
    };
    window.setFileWork(probe.work());

    QVERIFY(runToEnd(window));

    QCOMPARE(countWhileBusy, 4);
    QStringList names;
    for (const QString& input : std::as_const(probe.inputs))
        names.append(QFileInfo(input).fileName());
    QCOMPARE(names, (QStringList{"a.csv", "c.csv", "b.csv"}));
    // Three processing texts and the closing empty one.
    QCOMPARE(m_texts.size(), 4);
    // The bytes of the three files of the start, equal in size; the added one is not walked.
    QCOMPARE(m_texts[1].first, 100.0 / 3.0);
    QCOMPARE(m_texts[2].first, 200.0 / 3.0);
    QVERIFY(!QFileInfo::exists(m_out + QStringLiteral("/added.csv")));
    QCOMPARE(m_fixture->dialogs.messages(), QStringList{"Done."});
}

void TestForm1Run::whereIsReadAsEachFileStarts()
{
    // Long enough for several blocks, with a quoted field that spans a block boundary.
    const QByteArray text = "\"1,234.56\",\"Smith, John\",x\r\n\"a," +
                            QByteArray(int(cindral::ReadBlockSize), 'b') + ",c\", d,e\r\n";
    Form1& window = start();
    chooseSemiColon();
    // The first file is expected to use InsideQuotes. The setting is switched to OutsideQuotes
    // while that file is in work, so the second file uses the new one.
    window.combo3()->setCurrentIndex(int(cindral::Where::InsideQuotes));
    for (const char* name : {"a.csv", "b.csv"})
        window.fileList()->append(inputPath(QString::fromLatin1(name), text));
    WorkProbe probe;
    probe.during = [&](const QString& input) {
        if (input.endsWith(QLatin1String("a.csv")))
            window.combo3()->setCurrentIndex(int(cindral::Where::OutsideQuotes));
    };
    window.setFileWork(probe.work());

    QVERIFY(runToEnd(window));

    QCOMPARE(m_fixture->dialogs.messages(), QStringList{"Done."});
    RemoveChoice choice{
        RemoveOption::Option1, cindral::ReplaceSemiColon, {}, cindral::Where::InsideQuotes};
    QVERIFY(readAll(m_out + QStringLiteral("/a.csv")) == cindral::TransformBlock(text, choice));
    choice.where = cindral::Where::OutsideQuotes;
    QVERIFY(readAll(m_out + QStringLiteral("/b.csv")) == cindral::TransformBlock(text, choice));
    // OutsideQuotes does change this text, so the second file's comparison can tell the two
    // settings apart.
    QVERIFY(cindral::TransformBlock(text, choice) != text);
}

void TestForm1Run::closingTheWindowAsksToStopTheRun_data()
{
    QTest::addColumn<bool>("stop");
    QTest::newRow("yes: the file in work is abandoned") << true;
    QTest::newRow("no: the run goes on") << false;
}

void TestForm1Run::closingTheWindowAsksToStopTheRun()
{
    QFETCH(bool, stop);
    Form1& window = start();
    QVERIFY(m_fixture->show());
    chooseSemiColon();
    window.fileList()->append(inputPath(QStringLiteral("a.csv"), "new,"));
    window.fileList()->append(inputPath(QStringLiteral("b.csv"), "new,"));
    QVERIFY(writeFile(m_out + QStringLiteral("/a.csv"), "old content"));
    // The answer to the question asked when the window is closed during the run.
    m_fixture->dialogs.questionAnswers << stop;
    WorkProbe probe;
    probe.during = [&](const QString& input) {
        if (input.endsWith(QLatin1String("a.csv")))
            window.close();
    };
    window.setFileWork(probe.work());

    QVERIFY(runToEnd(window));

    QCOMPARE(m_fixture->dialogs.textsOf(QStringLiteral("question")),
             QStringList{"A run is going on. Stop it and close the window?"});
    QCOMPARE(m_fixture->dialogs.errorReports(), QStringList());
    QCOMPARE(window.pointer(), Form1::kPointerDefault);
    // The window stays open only when the answer was not to stop.
    QCOMPARE(window.isVisible(), !stop);
    if (!stop) {
        QCOMPARE(m_fixture->dialogs.messages(), QStringList{"Done."});
        QCOMPARE(readAll(m_out + QStringLiteral("/a.csv")), QByteArray("new;"));
        QCOMPARE(readAll(m_out + QStringLiteral("/b.csv")), QByteArray("new;"));
        return;
    }
    // No file got as far as replacing its target, and the window closes without a box.
    QCOMPARE(probe.inputs, QStringList());
    QCOMPARE(readAll(m_out + QStringLiteral("/a.csv")), QByteArray("old content"));
    QCOMPARE(QDir(m_out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"a.csv"});
    QCOMPARE(m_fixture->dialogs.messages(), QStringList());
}

void TestForm1Run::stopEndsTheRunAndKeepsTheTargetInWork_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("the button, reading Stop") << false;
    QTest::newRow("Escape") << true;
}

void TestForm1Run::stopEndsTheRunAndKeepsTheTargetInWork()
{
    QFETCH(bool, escape);
    Form1& window = start();
    QVERIFY(m_fixture->show());
    // The window has to be active for the Escape key to reach it.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    chooseSemiColon();
    for (const char* name : {"a.csv", "b.csv", "c.csv"})
        window.fileList()->append(inputPath(QString::fromLatin1(name), "new,"));
    QVERIFY(writeFile(m_out + QStringLiteral("/b.csv"), "old content"));
    // The caption at rest, compared again after the stop.
    const QString caption = window.pushButton(2)->text();
    QString captionDuring;
    WorkProbe probe;
    probe.during = [&](const QString& input) {
        if (!input.endsWith(QLatin1String("b.csv")))
            return;
        // b may be started ahead: it is stopped once the run has got to it.
        if (!QTest::qWaitFor([&] { return m_texts.size() >= 2; }))
            return;
        captionDuring = window.pushButton(2)->text();
        if (escape)
            QTest::keyClick(window.text1(), Qt::Key_Escape);
        else
            QTest::mouseClick(window.pushButton(2), Qt::LeftButton);
    };
    window.setFileWork(probe.work());

    QVERIFY(runToEnd(window));

    QCOMPARE(captionDuring, QStringLiteral("&Stop"));
    QCOMPARE(m_texts.value(1).second, QStringLiteral("Processing: b.csv (file 2 of 3)"));
    // The stop counts a as cleaned and b and c as not done, with no error reports.
    QCOMPARE(m_fixture->dialogs.messages(), QStringList{"Stopped. 1 file cleaned, 2 not done."});
    QCOMPARE(m_fixture->dialogs.errorReports(), QStringList());
    // Only a got through the replace gate, so b's existing target keeps its content.
    QCOMPARE(probe.inputs.size(), 1);
    QCOMPARE(readAll(m_out + QStringLiteral("/a.csv")), QByteArray("new;"));
    QCOMPARE(readAll(m_out + QStringLiteral("/b.csv")), QByteArray("old content"));
    QCOMPARE(QDir(m_out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"a.csv", "b.csv"}));
    QCOMPARE(window.pushButton(2)->text(), caption);
    // At rest the button is again the start button, in caption and in accessible name.
    QCOMPARE(window.pushButton(2)->accessibleName(), QStringLiteral("Start Removing"));
    QCOMPARE(window.pointer(), Form1::kPointerDefault);
    QCOMPARE(window.progressBar()->progressText(), QString());
}

void TestForm1Run::aDoubleClickStartsTheRunWithoutStoppingIt()
{
    Form1& window = start();
    QVERIFY(m_fixture->show());
    chooseSemiColon();
    for (const char* name : {"a.csv", "b.csv"})
        window.fileList()->append(inputPath(QString::fromLatin1(name), "new,"));
    int clicks = 0;
    connect(window.pushButton(2), &QPushButton::clicked, this, [&] { ++clicks; });
    // Through the window system, as a real double-click comes: press, release, press (a double
    // click), release.
    QPushButton* button = window.pushButton(2);
    // The double click goes to the window handle at the button's centre, mapped into window
    // coordinates.
    QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {},
                       button->mapTo(&window, button->rect().center()));
    QVERIFY(QTest::qWaitFor([&] { return !window.isRunning(); }, 60000));

    // Both clicks arrive, yet the run ends with "Done.", so the second click did not stop it.
    QCOMPARE(clicks, 2);
    QCOMPARE(m_fixture->dialogs.messages(), QStringList{"Done."});
    QCOMPARE(readAll(m_out + QStringLiteral("/b.csv")), QByteArray("new;"));
}

void TestForm1Run::aBadFolderTakesThreeClicks_data()
{
    QTest::addColumn<QList<bool>>("collect"); // answers to the reports that offer to collect
    QTest::addColumn<int>("reports");
    // With no answers queued, the default at the second report collects the rest, so two reports
    // are shown.
    QTest::newRow("Return: collect at the second") << QList<bool>() << 2;
    // A "no" at the second report shows a third, where "yes" collects the rest.
    QTest::newRow("one more shown, then collect") << QList<bool>{false, true} << 3;
}

void TestForm1Run::aBadFolderTakesThreeClicks()
{
    QFETCH(QList<bool>, collect);
    QFETCH(int, reports);
    Form1& window = start();
    chooseSemiColon();
    QStringList inputs;
    // Sixty inputs, of which f06, f12 ... f60 exist: 10 present and 50 missing.
    for (int i = 1; i <= 60; ++i) {
        // Every sixth file is there; the others are missing.
        const QString name = QStringLiteral("f%1.csv").arg(i, 2, 10, QLatin1Char('0'));
        inputs.append(i % 6 == 0 ? inputPath(name, "1,") : m_in + QLatin1Char('/') + name);
    }
    window.fileList()->appendMany(inputs);
    for (bool answer : collect)
        m_fixture->dialogs.collectAnswers.enqueue(answer);

    QVERIFY(runToEnd(window));

    // Every dialog of the run is one click: the reports and the final box.
    QCOMPARE(m_fixture->dialogs.calls.size(), reports + 1);
    const QStringList shown = m_fixture->dialogs.errorReports();
    QCOMPARE(shown.size(), reports);
    QCOMPARE(shown.first(), report("File not found: f01.csv", 120));
    // The first report has one text; each later one has a second text, its offer to collect.
    for (qsizetype i = 0; i < m_fixture->dialogs.calls.size() - 1; ++i)
        QCOMPARE(m_fixture->dialogs.calls[i].texts.size(), i == 0 ? 1 : 2); // offers to collect
    QStringList failed;
    // The first ten missing names: f01 to f05, then f07 to f11.
    for (int i = 1; i <= 60 && failed.size() < 10; ++i) {
        if (i % 6 != 0)
            failed.append(
                QStringLiteral("File not found: f%1.csv").arg(i, 2, 10, QLatin1Char('0')));
    }
    // The summary lists those ten and counts the other 40.
    QCOMPARE(m_fixture->dialogs.messages(),
             QStringList{"Done. 10 files cleaned, 50 failed.\n\nFailed:\n" + failed.join('\n') +
                         "\nand 40 more"});
    QCOMPARE(readAll(m_out + QStringLiteral("/f60.csv")), QByteArray("1;"));
}

void TestForm1Run::progressFollowsTheBytesOfTheRun()
{
    Form1& window = start();
    chooseSemiColon();
    // Too large to be worked on ahead: its progress shows as it is made.
    const QByteArray big(2 << 20, 'x');
    window.fileList()->appendMany({inputPath(QStringLiteral("a.csv"), QByteArray(1000, ',')),
                                   inputPath(QStringLiteral("big.csv"), big),
                                   inputPath(QStringLiteral("c.csv"), QByteArray(1000, ','))});
    QList<int> values;
    // Records every integer value the bar takes.
    connect(window.progressBar(), &QProgressBar::valueChanged, this,
            [&](int value) { values.append(value); });

    QVERIFY(runToEnd(window));

    QCOMPARE(m_fixture->dialogs.messages(), QStringList{"Done."});
    QCOMPARE(m_texts.value(1).second, QStringLiteral("Processing: big.csv (file 2 of 3)"));
    // Filled in step with the big file, never going back, full at the end; then empty at rest.
    QVERIFY(values.size() >= 3);
    // The last value is the reset to 0 at rest. Before it, the bar must have reached 100 without
    // ever going back, and at least once been between 5 and 95.
    QCOMPARE(values.last(), 0);
    values.removeLast();
    QCOMPARE(values.last(), 100);
    QVERIFY2(std::is_sorted(values.begin(), values.end()), qPrintable(QDebug::toString(values)));
    QVERIFY2(std::any_of(values.begin(), values.end(), [](int v) { return v >= 5 && v <= 95; }),
             qPrintable(QDebug::toString(values)));
    QCOMPARE(window.progressBar()->progressText(), QString());
    QCOMPARE(window.progressBar()->value(), 0);
}

void TestForm1Run::aDialogOpenDuringARunDoesNotHoldItUp_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("kind");
    // Button numbers paired with the kind of dialog each one opens.
    QTest::newRow("the tip") << 5 << "message";
    QTest::newRow("add files") << 1 << "openFileNames";
    QTest::newRow("folder picker") << 4 << "existingDirectory";
}

void TestForm1Run::aDialogOpenDuringARunDoesNotHoldItUp()
{
    QFETCH(int, button);
    QFETCH(QString, kind);
    Form1& window = start();
    chooseSemiColon();
    for (const char* name : {"a.csv", "b.csv", "c.csv"})
        window.fileList()->append(inputPath(QString::fromLatin1(name), "1,"));
    // The dialog stays open, turning its own event loop, until the run is over (or a while).
    bool opened = false;
    bool endedWhileOpen = false;
    // The first time the matching dialog opens, the hook waits up to five seconds, processing
    // events, for the run to end.
    m_fixture->dialogs.whileOpen = [&](const QString& called) {
        if (called != kind || opened)
            return;
        opened = true;
        endedWhileOpen = QTest::qWaitFor([&] { return !window.isRunning(); }, 5000);
    };
    WorkProbe probe;
    probe.during = [&](const QString& input) {
        if (input.endsWith(QLatin1String("a.csv")))
            QTimer::singleShot(0, &window, [&] { window.pushButton(button)->click(); });
    };
    window.setFileWork(probe.work());

    QVERIFY(runToEnd(window));

    QVERIFY(opened);
    // The run ended while the dialog was still open.
    QVERIFY(endedWhileOpen);
    QCOMPARE(m_fixture->dialogs.messages().last(), QStringLiteral("Done."));
    QCOMPARE(readAll(m_out + QStringLiteral("/c.csv")), QByteArray("1;"));
}

namespace {
// Set from the UI thread by the progress slot and read by the worker's hook, hence atomic.
std::atomic<bool> bigShown{false};
// Holds a put-off file between its worker's decision and its end until the run has got to it.
void holdDeferred(int)
{
    // Waits up to 500 × 10 ms, five seconds, for big.csv's processing text, then 50 ms more.
    for (int i = 0; i < 500 && !bigShown; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}
} // namespace

void TestForm1Run::aLargeFileAfterTheFirstIsNeverLost()
{
    Form1& window = start();
    chooseSemiColon();
    window.fileList()->appendMany({inputPath(QStringLiteral("a.csv"), "1,"),
                                   inputPath(QStringLiteral("big.csv"), QByteArray(2 << 20, ',')),
                                   inputPath(QStringLiteral("c.csv"), "3,")});
    bigShown = false;
    connect(&window, &Form1::progressTextShown, this, [](double, const QString& text) {
        if (text.startsWith(QLatin1String("Processing: big.csv")))
            bigShown = true;
    });
    // The hook is installed for all workers. Unhook clears it again when the test returns, failed
    // or not.
    cindral::RunWorkers::setDeferredHook(holdDeferred);
    struct Unhook
    {
        ~Unhook() { cindral::RunWorkers::setDeferredHook(nullptr); }
    } unhook;
    // The first file takes a while, so the large one is put off while it is in work.
    window.setFileWork([](const QString& input, const QString& output, const RemoveChoice& choice,
                          const cindral::ProgressSink& progress, const std::atomic<bool>* cancel,
                          const cindral::ReplaceGate& mayReplace) {
        // Delays the first file by 300 ms so the large file is put off while it is in work.
        if (input.endsWith(QLatin1String("a.csv")))
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return cindral::ProcessFile(input, output, choice, progress, cancel, mayReplace);
    });

    QVERIFY(runToEnd(window));

    QCOMPARE(m_fixture->dialogs.errorReports(), QStringList());
    QCOMPARE(m_fixture->dialogs.messages(), QStringList{"Done."});
    // The whole 2 MiB output is there, every comma replaced.
    QCOMPARE(readAll(m_out + QStringLiteral("/big.csv")), QByteArray(2 << 20, ';'));
    QCOMPARE(readAll(m_out + QStringLiteral("/c.csv")), QByteArray("3;"));
}

// A file another run holds: the bar says so while the file waits, and what is done once it no
// longer does.
void TestForm1Run::aWaitForAnotherRunIsShown()
{
    Form1& window = start();
    window.option(4)->click();
    window.fileList()->append(inputPath(QStringLiteral("data.csv"), "x"));
    window.setFileWork([](const QString&, const QString&, const RemoveChoice&,
                          const cindral::ProgressSink& progress, const std::atomic<bool>*,
                          const cindral::ReplaceGate&) {
        // First reports a wait for another run, then one more progress report, and returns a
        // default result.
        FileProgress waiting;
        waiting.waiting = true;
        progress(waiting);
        progress(FileProgress{1, 1, 0, 0});
        return FileResult();
    });

    QVERIFY(runToEnd(window));

    QStringList shown;
    for (const auto& [value, t] : std::as_const(m_texts))
        shown.append(t);
    const QStringList expected{QStringLiteral("Processing: data.csv (file 1 of 1)"),
                               QStringLiteral("Waiting for another run on data.csv"),
                               QStringLiteral("Processing: data.csv (file 1 of 1)")};
    // The sequence is found from its first processing text, so any texts before or after it do not
    // matter.
    QCOMPARE(shown.mid(shown.indexOf(expected.first()), 3), expected);
}

QTEST_MAIN(TestForm1Run)
#include "tst_form1run.moc"
