#include "ErrorReport.h"
#include "FileListModel.h"
#include "FileListView.h"
#include "ProgressBar.h"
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

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <memory>
#include <sys/mount.h>
#include <unistd.h>

using cindral::FileProgress;
using cindral::FileResult;
using cindral::Form1;
using cindral::RemoveChoice;
using cindral::RemoveOption;
using cindral::test::readAll;
using cindral::test::writeFile;

namespace {

QString report(const QString& description, int line)
{
    return cindral::ErrorReportText(description, QString::fromLatin1(cindral::kErrorTag),
                                    QStringLiteral("Form1"), QStringLiteral("PushButton2_Click"),
                                    line);
}

const QByteArray kSample = "\"a\",b,, c, d,,\r\nx, y,,\n,,,\r\nlast,\"q\",";

// The per-file work, with `during` run on the UI thread while the worker holds the file. A
// window that froze during the work could not run it: the worker then gives up waiting
// after a while (a guard against hanging, not a measure) and records it.
struct WorkProbe
{
    std::function<void(const QString& input)> during;
    QMutex mutex;
    QStringList inputs;   // every file the work was called for, in order
    QList<bool> answered; // whether the window ran `during` while that file was held

    cindral::FileWork work()
    {
        return [this](const QString& input, const QString& output, const RemoveChoice& choice,
                      const cindral::ProgressSink& progress, const std::atomic<bool>* cancel) {
            auto handled = std::make_shared<std::promise<void>>();
            std::future<void> done = handled->get_future();
            auto act = during;
            QMetaObject::invokeMethod(
                qApp,
                [act, handled, input] {
                    if (act)
                        act(input);
                    handled->set_value();
                },
                Qt::QueuedConnection);
            const bool ok = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
            {
                QMutexLocker lock(&mutex);
                inputs.append(input);
                answered.append(ok);
            }
            return cindral::ProcessFile(input, output, choice, progress, cancel);
        };
    }
};

} // namespace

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
    void laterInputWithTheSameNameWins();
    void failingFilesAreReportedAndTheRunGoesOn();
    void fullDiskFailsEachFileAndKeepsItsTarget();
    void windowAnswersWhileAFileIsWorkedOn();
    void listChangesDuringARunAreSeenPositionByPosition();
    void whereIsReadAsEachFileStarts();
    void closingTheWindowCancelsTheFileInWork();

private:
    Form1& start();
    QString inputPath(const QString& name, const QByteArray& data);
    void chooseSemiColon();

    std::unique_ptr<WindowFixture> m_fixture;
    std::unique_ptr<QTemporaryDir> m_files;
    QString m_in;
    QString m_out;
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
    m_texts.clear();
}

void TestForm1Run::cleanup()
{
    m_fixture.reset();
    m_files.reset();
}

Form1& TestForm1Run::start()
{
    Form1& window = m_fixture->start();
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
    if (!writeFile(path, data))
        qWarning("cannot write %s", qPrintable(path));
    return path;
}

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
    QCOMPARE(window.progressBar()->progressText(), QStringLiteral("Progress Bar"));
    QCOMPARE(window.pointer(), Form1::kPointerDefault);
    QCOMPARE(QDir(m_out).entryList(QDir::Files), QStringList());
    QCOMPARE(readAll(m_in + QStringLiteral("/f0.csv")),
             files ? QByteArray("a,b") : QByteArray("<unreadable>"));
}

void TestForm1Run::threeFilesShowProgressInTurn()
{
    Form1& window = start();
    chooseSemiColon();
    for (const char* name : {"a.csv", "b.txt", "c.csv"})
        window.fileList()->append(inputPath(QString::fromLatin1(name), "1,2"));
    QList<int> pointers;
    connect(&window, &Form1::progressTextShown, this, [&] { pointers.append(window.pointer()); });

    window.pushButton(2)->click();

    QCOMPARE(m_fixture->dialogs.messages(), QStringList{"Done."});
    QCOMPARE(m_fixture->dialogs.errorReports(), QStringList());
    const QList<QPair<double, QString>> expected{
        {100.0 / 3.0, "Processing: a.csv"},
        {200.0 / 3.0, "Processing: b.txt"},
        {100.0, "Processing: c.csv"},
        {0.0, "Progress Bar"},
    };
    QCOMPARE(m_texts.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(m_texts[i].second, expected[i].second);
        QCOMPARE(m_texts[i].first, expected[i].first);
    }
    // The hourglass shows from the first file on and is gone at the end.
    QCOMPARE(pointers, (QList<int>{0, 11, 11, 0}));
    QCOMPARE(window.pointer(), Form1::kPointerDefault);
    QCOMPARE(window.progressBar()->progressValue(), 0.0);
    for (const char* name : {"a.csv", "b.txt", "c.csv"})
        QCOMPARE(readAll(m_out + QLatin1Char('/') + QLatin1String(name)), QByteArray("1;2"));
}

void TestForm1Run::everyOptionWritesTheTransformedText_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("custom");
    QTest::newRow("1 nothing") << 1 << 0 << "";
    QTest::newRow("1 comma-space") << 1 << 1 << "";
    QTest::newRow("1 semi-colon") << 1 << 2 << "";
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
    QComboBox* combo = option == 2 ? window.combo2() : window.combo1();
    QLineEdit* text = option == 2 ? window.text3() : window.text2();
    combo->setCurrentIndex(position);
    text->setText(custom);
    // A block boundary and a longer file, so the streamed work is compared with the whole-text one.
    const QByteArray big = kSample.repeated(int(3 * cindral::ReadBlockSize / kSample.size()) + 7);
    window.fileList()->append(inputPath(QStringLiteral("small.csv"), kSample));
    window.fileList()->append(inputPath(QStringLiteral("big.csv"), big));
    window.fileList()->append(inputPath(QStringLiteral("empty.csv"), QByteArray()));

    window.pushButton(2)->click();

    QCOMPARE(m_fixture->dialogs.errorReports(), QStringList());
    QCOMPARE(m_fixture->dialogs.messages(), QStringList{"Done."});
    RemoveChoice choice;
    choice.option = RemoveOption(option);
    choice.replacement = option <= 2 ? position : -1;
    choice.customText = custom.toLocal8Bit();
    QCOMPARE(readAll(m_out + QStringLiteral("/small.csv")),
             cindral::TransformBlock(kSample, choice));
    QVERIFY(readAll(m_out + QStringLiteral("/big.csv")) == cindral::TransformBlock(big, choice));
    QCOMPARE(readAll(m_out + QStringLiteral("/empty.csv")), QByteArray());
}

void TestForm1Run::option3ShowsFirstAndLastLine_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("lineTexts");
    QTest::newRow("two lines") << QByteArray("a,\nb,,")
                               << QStringList{"Removing comma [data.csv] 1 of 2",
                                              "Removing comma [data.csv] 2 of 2"};
    QTest::newRow("final line break")
        << QByteArray("a,\nb,,\n")
        << QStringList{"Removing comma [data.csv] 1 of 3", "Removing comma [data.csv] 3 of 3"};
    QTest::newRow("empty file") << QByteArray() << QStringList();
}

void TestForm1Run::option3ShowsFirstAndLastLine()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, lineTexts);
    Form1& window = start();
    window.option(3)->click();
    window.fileList()->append(inputPath(QStringLiteral("data.csv"), text));

    window.pushButton(2)->click();

    QStringList shown;
    for (const auto& [value, t] : std::as_const(m_texts))
        shown.append(t);
    QCOMPARE(shown, QStringList{"Processing: data.csv"} + lineTexts + QStringList{"Progress Bar"});
    QCOMPARE(readAll(m_out + QStringLiteral("/data.csv")),
             cindral::TransformBlock(text, {RemoveOption::Option3, -1, {}}));
}

void TestForm1Run::floodOfReportsShowsFirstAndLastLine()
{
    Form1& window = start();
    window.option(3)->click();
    window.fileList()->append(inputPath(QStringLiteral("many.csv"), "x"));
    constexpr qint64 kLines = 200000;
    window.setFileWork([](const QString&, const QString&, const RemoveChoice&,
                          const cindral::ProgressSink& progress, const std::atomic<bool>*) {
        for (qint64 line = 1; line <= kLines; ++line)
            progress(FileProgress{0, 0, line, kLines});
        return FileResult();
    });

    window.pushButton(2)->click();

    QStringList shown;
    for (const auto& [value, t] : std::as_const(m_texts)) {
        if (t.startsWith(QLatin1String("Removing comma")))
            shown.append(t);
    }
    QVERIFY(shown.size() >= 2);
    QCOMPARE(shown.first(), QStringLiteral("Removing comma [many.csv] 1 of 200000"));
    QCOMPARE(shown.last(), QStringLiteral("Removing comma [many.csv] 200000 of 200000"));
    // Coalesced, never out of order.
    qint64 previous = 0;
    for (const QString& t : std::as_const(shown)) {
        const qint64 line = t.section(QLatin1Char(' '), 3, 3).toLongLong();
        QVERIFY2(line > previous, qPrintable(t));
        previous = line;
    }
    QCOMPARE(m_texts.last().second, QStringLiteral("Progress Bar"));
}

void TestForm1Run::outputInTheInputsOwnFolderReplacesIt()
{
    Form1& window = start();
    chooseSemiColon();
    const QString input = inputPath(QStringLiteral("same.csv"), "a,b\n");
    window.fileList()->append(input);
    window.text1()->setText(m_in); // no trailing separator

    window.pushButton(2)->click();

    QCOMPARE(m_fixture->dialogs.messages(), QStringList{"Done."});
    QCOMPARE(readAll(input), QByteArray("a;b\n"));
    QCOMPARE(QDir(m_in).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"same.csv"});
}

void TestForm1Run::laterInputWithTheSameNameWins()
{
    Form1& window = start();
    chooseSemiColon();
    window.fileList()->append(inputPath(QStringLiteral("one/data.csv"), "first,"));
    window.fileList()->append(inputPath(QStringLiteral("two/data.csv"), "second,"));
    QVERIFY(writeFile(m_out + QStringLiteral("/data.csv"), "older and longer than both"));

    window.pushButton(2)->click();

    QCOMPARE(m_fixture->dialogs.errorReports(), QStringList());
    QCOMPARE(readAll(m_out + QStringLiteral("/data.csv")), QByteArray("second;"));
}

void TestForm1Run::failingFilesAreReportedAndTheRunGoesOn()
{
    Form1& window = start();
    chooseSemiColon();
    // A folder standing at a target's name can't be replaced, not even by root.
    QVERIFY(QDir().mkpath(m_out + QStringLiteral("/blocked.csv")));
    QVERIFY(QDir().mkpath(m_in + QStringLiteral("/folder.csv")));
    const QStringList inputs{
        inputPath(QStringLiteral("first.csv"), "1,"),
        m_in + QStringLiteral("/missing.csv"),
        m_in + QStringLiteral("/folder.csv"),
        inputPath(QStringLiteral("blocked.csv"), "2,"),
        inputPath(QStringLiteral("last.csv"), "3,"),
    };
    window.fileList()->appendMany(inputs);

    window.pushButton(2)->click();

    QCOMPARE(m_fixture->dialogs.errorReports(), (QStringList{
                                                    report("File not found", 120),
                                                    report("Is a folder", 120),
                                                    report("Is a folder", 202),
                                                }));
    QVERIFY(report("x", 120).contains(
        "\r\nin Tessory2021/08/31.Form1.PushButton2_Click at line 120\r\r"));
    QCOMPARE(m_fixture->dialogs.messages(), QStringList{"Done."});
    QCOMPARE(readAll(m_out + QStringLiteral("/first.csv")), QByteArray("1;"));
    QCOMPARE(readAll(m_out + QStringLiteral("/last.csv")), QByteArray("3;"));
    QVERIFY(QFileInfo(m_out + QStringLiteral("/blocked.csv")).isDir());
    // Nothing is written for an input that can't be read, and no temporary file stays.
    QCOMPARE(QDir(m_out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"blocked.csv", "first.csv", "last.csv"}));
    QCOMPARE(window.pointer(), Form1::kPointerDefault);
    QCOMPARE(window.progressBar()->progressText(), QStringLiteral("Progress Bar"));
}

void TestForm1Run::fullDiskFailsEachFileAndKeepsItsTarget()
{
    // The output folder is a small file system of its own, filled up; only root may mount one.
    const QByteArray out = QFile::encodeName(m_out);
    if (::mount("tmpfs", out.constData(), "tmpfs", 0, "size=64k") != 0)
        QSKIP(qPrintable(QStringLiteral("can't mount a small file system here (needs root): %1")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)))));
    struct Unmount
    {
        QByteArray path;
        ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
    } unmount{out};
    QVERIFY(writeFile(m_out + QStringLiteral("/old.csv"), "old"));
    const int filler = ::open((out + "/filler").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(filler >= 0);
    const QByteArray chunk(4096, 'f');
    while (::write(filler, chunk.constData(), size_t(chunk.size())) > 0) {
    }
    QCOMPARE(errno, ENOSPC);
    ::close(filler);

    Form1& window = start();
    chooseSemiColon();
    window.fileList()->appendMany({inputPath(QStringLiteral("small.csv"), "1,"),
                                   inputPath(QStringLiteral("old.csv"), "2,"),
                                   inputPath(QStringLiteral("large.csv"), QByteArray(20000, ','))});
    window.pushButton(2)->click();

    QCOMPARE(m_fixture->dialogs.errorReports(),
             QStringList(3, report(QStringLiteral("Disk full"), 202)));
    QCOMPARE(m_fixture->dialogs.messages(), QStringList{"Done."});
    QCOMPARE(readAll(m_out + QStringLiteral("/old.csv")), QByteArray("old"));
    QCOMPARE(QDir(m_out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"filler", "old.csv"}));
}

void TestForm1Run::windowAnswersWhileAFileIsWorkedOn()
{
    Form1& window = start();
    QVERIFY(m_fixture->show());
    window.option(1)->click();
    window.combo1()->setCurrentIndex(cindral::ReplaceCustom);
    window.text2()->setText(QStringLiteral("+"));
    window.fileList()->append(inputPath(QStringLiteral("a.csv"), "a,b"));
    window.fileList()->append(inputPath(QStringLiteral("b.csv"), "a,b"));
    const QString elsewhere = m_files->filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    int clicksSeen = 0;
    connect(window.pushButton(2), &QPushButton::clicked, this, [&] { ++clicksSeen; });
    WorkProbe probe;
    probe.during = [&](const QString& input) {
        if (!input.endsWith(QLatin1String("a.csv")))
            return;
        // A key typed while the first file is in work counts from the next file on; a second
        // click on Start Removing starts nothing.
        QTest::keyClick(window.text2(), Qt::Key_End);
        QTest::keyClicks(window.text2(), QStringLiteral("#"));
        QTest::mouseClick(window.pushButton(2), Qt::LeftButton);
        // The output folder is read again for every file.
        window.text1()->setText(elsewhere);
    };
    window.setFileWork(probe.work());

    QTest::mouseClick(window.pushButton(2), Qt::LeftButton);

    QCOMPARE(clicksSeen, 2);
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
        list.append(added);
        // Reordering exchanges the texts of two positions.
        const QString second = list.itemText(2);
        list.setItemText(2, list.itemText(3));
        list.setItemText(3, second);
        // Removal is refused while the run is busy.
        window.listView()->selectItem(1);
        window.ListView1_KeyDown(Qt::NoModifier);
        countWhileBusy = list.count();
    };
    window.setFileWork(probe.work());

    window.pushButton(2)->click();

    QCOMPARE(countWhileBusy, 4);
    QStringList names;
    for (const QString& input : std::as_const(probe.inputs))
        names.append(QFileInfo(input).fileName());
    QCOMPARE(names, (QStringList{"a.csv", "c.csv", "b.csv"}));
    QCOMPARE(m_texts.size(), 4);
    QCOMPARE(m_texts[1].first, 50.0); // position 2 of the 4 items of that moment
    QCOMPARE(m_texts[2].first, 75.0);
    QVERIFY(!QFileInfo::exists(m_out + QStringLiteral("/added.csv")));
    QCOMPARE(m_fixture->dialogs.messages(), QStringList{"Done."});
}

void TestForm1Run::whereIsReadAsEachFileStarts()
{
    // Long enough for several blocks, with a quoted field that spans a block boundary.
    const QByteArray text = "\"1,234.56\",\"Smith, John\",x\r\n\"a,"
                            + QByteArray(int(cindral::ReadBlockSize), 'b') + ",c\", d,e\r\n";
    Form1& window = start();
    chooseSemiColon();
    window.combo3()->setCurrentIndex(int(cindral::Where::InsideQuotes));
    for (const char* name : {"a.csv", "b.csv"})
        window.fileList()->append(inputPath(QString::fromLatin1(name), text));
    WorkProbe probe;
    probe.during = [&](const QString& input) {
        if (input.endsWith(QLatin1String("a.csv")))
            window.combo3()->setCurrentIndex(int(cindral::Where::OutsideQuotes));
    };
    window.setFileWork(probe.work());

    window.pushButton(2)->click();

    QCOMPARE(m_fixture->dialogs.messages(), QStringList{"Done."});
    RemoveChoice choice{RemoveOption::Option1, cindral::ReplaceSemiColon, {},
                        cindral::Where::InsideQuotes};
    QVERIFY(readAll(m_out + QStringLiteral("/a.csv")) == cindral::TransformBlock(text, choice));
    choice.where = cindral::Where::OutsideQuotes;
    QVERIFY(readAll(m_out + QStringLiteral("/b.csv")) == cindral::TransformBlock(text, choice));
    QVERIFY(cindral::TransformBlock(text, choice) != text);
}

void TestForm1Run::closingTheWindowCancelsTheFileInWork()
{
    Form1& window = start();
    QVERIFY(m_fixture->show());
    chooseSemiColon();
    window.fileList()->append(inputPath(QStringLiteral("a.csv"), "new,"));
    window.fileList()->append(inputPath(QStringLiteral("b.csv"), "new,"));
    QVERIFY(writeFile(m_out + QStringLiteral("/a.csv"), "old content"));
    WorkProbe probe;
    probe.during = [&](const QString&) { window.close(); };
    window.setFileWork(probe.work());

    window.pushButton(2)->click();

    QCOMPARE(probe.inputs.size(), 1);
    QCOMPARE(readAll(m_out + QStringLiteral("/a.csv")), QByteArray("old content"));
    QVERIFY(!QFileInfo::exists(m_out + QStringLiteral("/b.csv")));
    QCOMPARE(QDir(m_out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"a.csv"});
    QCOMPARE(m_fixture->dialogs.messages(), QStringList());
    QCOMPARE(m_fixture->dialogs.errorReports(), QStringList());
    QVERIFY(!window.isRunning());
    QCOMPARE(window.pointer(), Form1::kPointerDefault);
}

QTEST_MAIN(TestForm1Run)
#include "tst_form1run.moc"
