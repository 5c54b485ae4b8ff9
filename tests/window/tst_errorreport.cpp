/*
 * Tests the error report text, its display form, and Trap. Trap runs numbered steps and turns an
 * exception from any step into one report through the dialogs. It then goes on with the next step.
 * A report reads: the description, CR LF, "in" tag.form.procedure "at line" and the number, two
 * CRs, then the request to email a screenshot.
 */
#include "ErrorReport.h"
#include "RuntimeError.h"
#include "ScriptedDialogs.h"

#include <QTest>

#include <new>
#include <stdexcept>

using cindral::Trap;

class TestErrorReport : public QObject
{
    Q_OBJECT

private slots:
    void textIsExact();
    void displayTurnsCarriageReturnsIntoLineBreaks_data();
    void displayTurnsCarriageReturnsIntoLineBreaks();
    void failedStepIsReportedAndTheNextStepRuns_data();
    void failedStepIsReportedAndTheNextStepRuns();
    void stepsThatSucceedReportNothing();
    void folderWalkTag();
};

void TestErrorReport::textIsExact()
{
    const QString expected = QStringLiteral(
        "Type mismatch\r\nin Tessory2021/08/31.Form1.PushButton2_Click at line 136\r\r"
        "Please email screenshot of this message to " CINDRAL_SUPPORT_EMAIL);
    // The arguments are description, tag, form, procedure and line number.
    QCOMPARE(cindral::ErrorReportText(
                 QStringLiteral("Type mismatch"), QString::fromLatin1(cindral::kErrorTag),
                 QStringLiteral("Form1"), QStringLiteral("PushButton2_Click"), 136),
             expected);
}

void TestErrorReport::displayTurnsCarriageReturnsIntoLineBreaks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // Each CR, alone or before an LF, becomes one LF, so "a\r\n\rb" gives two line breaks.
    QTest::newRow("CR LF") << "a\r\nb"
                           << "a\nb";
    QTest::newRow("lone CR pair") << "a\r\rb"
                                  << "a\n\nb";
    QTest::newRow("CR LF then CR") << "a\r\n\rb"
                                   << "a\n\nb";
    QTest::newRow("LF stays") << "a\nb"
                              << "a\nb";
    QTest::newRow("CR at the end") << "a\r"
                                   << "a\n";
}

void TestErrorReport::displayTurnsCarriageReturnsIntoLineBreaks()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(cindral::ErrorReportDisplayText(text), shown);
}

void TestErrorReport::failedStepIsReportedAndTheNextStepRuns_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("description");
    QTest::newRow("runtime error") << 0 << "File not found";
    QTest::newRow("standard exception") << 1 << "vector too long";
    // std::bad_alloc is a standard exception too, yet its report reads "Out of memory" rather than
    // its own message.
    QTest::newRow("out of memory") << 2 << "Out of memory";
    // A thrown value that is no exception at all, such as the int below, gets this fixed text.
    QTest::newRow("anything else") << 3 << "Application-defined or object-defined error";
}

void TestErrorReport::failedStepIsReportedAndTheNextStepRuns()
{
    QFETCH(int, kind);
    QFETCH(QString, description);
    ScriptedDialogs dialogs;
    Trap trap(dialogs, QStringLiteral("Form1"), QStringLiteral("Form_Load"));
    QStringList ran;
    QVERIFY(trap.step(102, [&] { ran << "102"; }));
    // step returns false when its body threw.
    const bool failed = !trap.step(104, [&] {
        ran << "104";
        switch (kind) {
        case 0:
            throw cindral::RuntimeError(QStringLiteral("File not found"));
        case 1:
            throw std::length_error("vector too long");
        case 2:
            throw std::bad_alloc();
        default:
            throw 42;
        }
        // Never reached: the throw leaves the body, and the list of ran steps confirms it.
        ran << "after the throw";
    });
    QVERIFY(failed);
    // A failed step doesn't stop later steps.
    QVERIFY(trap.step(106, [&] { ran << "106"; }));

    QCOMPARE(ran, QStringList({"102", "104", "106"}));
    // One failed step gives exactly one dialog call.
    QCOMPARE(dialogs.calls.size(), 1);
    QCOMPARE(
        dialogs.errorReports().value(0),
        description +
            QStringLiteral("\r\nin Tessory2021/08/31.Form1.Form_Load at line 104\r\r"
                           "Please email screenshot of this message to " CINDRAL_SUPPORT_EMAIL));
}

void TestErrorReport::stepsThatSucceedReportNothing()
{
    ScriptedDialogs dialogs;
    Trap trap(dialogs, QStringLiteral("Form1"), QStringLiteral("PushButton8_Click"));
    int runs = 0;
    for (int line = 100; line < 110; line += 2)
        QVERIFY(trap.step(line, [&] { ++runs; }));
    QCOMPARE(runs, 5);
    QVERIFY(dialogs.calls.isEmpty());
}

void TestErrorReport::folderWalkTag()
{
    ScriptedDialogs dialogs;
    // The fourth argument replaces the default tag in the report.
    Trap trap(dialogs, QStringLiteral("AddFolder"), QStringLiteral("GetSubDirectories2016"),
              QStringLiteral("Brackwen2021/08/31"));
    trap.step(7, [] { throw cindral::RuntimeError(QStringLiteral("Path not found")); });
    QCOMPARE(
        dialogs.errorReports().value(0).section(QLatin1Char('\r'), 0, 1),
        QStringLiteral(
            "Path not found\r\nin Brackwen2021/08/31.AddFolder.GetSubDirectories2016 at line 7"));
}

QTEST_GUILESS_MAIN(TestErrorReport)
#include "tst_errorreport.moc"
