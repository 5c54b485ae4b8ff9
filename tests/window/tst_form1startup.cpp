/*
 * Tests the window's start-up: each stored key is read into its control and the value written
 * back, a bad stored value yields one error report naming a description and a line while the
 * remaining keys are still restored, and the controls are laid out in twips converted to pixels.
 * It also checks tab order, titles, the skin read from x/o.cjs, text and outline contrast under
 * three colour schemes with and without the skin, and the hand cursor loaded from HAND-M.CUR.
 * Every test goes through a WindowFixture whose dialog stub records calls, so the exact report
 * texts and call counts can be compared.
 */
#include "Contrast.h"
#include "FileListModel.h"
#include "PreviewWindow.h"
#include "FileListView.h"
#include "ProgressBar.h"
#include "TestFiles.h"
#include "QtDialogs.h"
#include "WindowTestSupport.h"

#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QHeaderView>
#include <QImageWriter>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QHash>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QTextEdit>

#include <cmath>

using cindral::Form1;

namespace {

// The closing text of every error report; the address comes from a build macro.
const QString kSupport =
    QStringLiteral("Please email screenshot of this message to " CINDRAL_SUPPORT_EMAIL);

// Builds the exact text the window reports: the description, CRLF, the location with the given
// line, two carriage returns, then the support request; tests compare the whole string.
QString loadReport(const QString& description, int line)
{
    return description + QStringLiteral("\r\nin Tessory2021/08/31.Form1.Form_Load at line ") +
           QString::number(line) + QStringLiteral("\r\r") + kSupport;
}

// A cursor file as the platform writes it: an icon whose header says "cursor" and whose
// directory entry holds the hot spot.
QByteArray cursorFile(int hotX, int hotY)
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "ico");
    // A writer without ICO support gives an empty result, which callers check for.
    if (!writer.write(image))
        return {};
    QByteArray bytes = buffer.data();
    // In the ICO layout offset 2 is the type field, where 2 marks a cursor; offsets 10 to 13 are
    // the first directory entry's two little-endian 16-bit fields, which a cursor file uses for
    // the hot spot's X and Y. Only the low bytes are set, so both values must be below 256.
    bytes[2] = 2;
    bytes[10] = char(hotX);
    bytes[11] = 0;
    bytes[12] = char(hotY);
    bytes[13] = 0;
    return bytes;
}

} // namespace

class TestForm1Startup : public QObject
{
    Q_OBJECT

private slots:
    void firstStartFillsTheStore();
    void restartRestoresEveryControl();
    void emptiedOutputFolderStaysEmpty();
    void wordInOption2IsReportedOnceAndTheRestIsRestored();
    void badStoredValues_data();
    void badStoredValues();
    void optionRestoreRewritesLaterOptionKeys();
    void noOptionStoredOnLeavesNoneOn();
    void layoutAsDesigned_data();
    void layoutAsDesigned();
    void windowLooksAsDesigned();
    void tabOrderFollowsTheLayout();
    void listAndReplacementLists();
    void appTitle_data();
    void appTitle();
    void skinRecoloursFramesAndOptions();
    void everythingReadsUnderEveryScheme_data();
    void everythingReadsUnderEveryScheme();
    void handCursorFromItsFile();
    void unreadableCursorFileIsReportedAtLine108();
};

void TestForm1Startup::firstStartFillsTheStore()
{
    WindowFixture fx;
    QVERIFY(fx.isValid());
    Form1& w = fx.start();

    QVERIFY(fx.dialogs.calls.isEmpty());
    // With nothing stored, Text1 defaults to the fixture's desktop folder.
    QCOMPARE(w.text1()->text(), fx.desktop());
    QVERIFY(w.option(1)->isChecked());
    QCOMPARE(w.combo1()->currentText(), QStringLiteral("Nothing"));
    QCOMPARE(w.combo2()->currentText(), QStringLiteral("Nothing"));
    QVERIFY(w.combo1()->isEnabled());
    // Option 1 being on enables only its own combo.
    QVERIFY(!w.combo2()->isEnabled());
    QCOMPARE(w.text2()->text(), QStringLiteral("|"));
    QCOMPARE(w.text3()->text(), QStringLiteral("|"));
    // Each text box is shown only when its combo stands on "Custom"; both combos start at
    // "Nothing".
    QVERIFY(w.text2()->isHidden());
    QVERIFY(w.text3()->isHidden());
    QCOMPARE(w.combo3()->currentText(), QStringLiteral("Everywhere"));
    QVERIFY(w.combo3()->isEnabled());
    QCOMPARE(w.pointer(), 0);
    QCOMPARE(w.fileList()->count(), 0);

    // Every control's default is written on first start: options as "True"/"False", combos and
    // Where as item indices.
    const QList<std::pair<QString, QString>> expected{
        {"Text1", fx.desktop()}, {"Option1", "True"},  {"Option2", "False"},
        {"Option3", "False"},    {"Option4", "False"}, {"Combo1", "0"},
        {"Combo2", "0"},         {"Text2", "|"},       {"Text3", "|"},
        {"Where", "0"}};
    for (const auto& [key, value] : expected)
        QCOMPARE(fx.stored(key), value);
    QStringList keys = fx.storedKeys();
    keys.removeAll(QStringLiteral("Snapshot")); // the sample recorder's own key
    // No key beyond these and the sample record is written.
    QCOMPARE(keys.size(), expected.size());
}

void TestForm1Startup::restartRestoresEveryControl()
{
    WindowFixture fx;
    fx.store("Text1", "/srv/out/");
    fx.store("Option1", "False");
    fx.store("Option3", "True");
    fx.store("Combo1", "3");
    fx.store("Combo2", "1");
    fx.store("Text2", "; ");
    fx.store("Text3", "x|y");
    fx.store("Where", "2");
    Form1& w = fx.start();

    QVERIFY(fx.dialogs.calls.isEmpty());
    QCOMPARE(w.text1()->text(), QStringLiteral("/srv/out/"));
    QVERIFY(!w.option(1)->isChecked());
    QVERIFY(w.option(3)->isChecked());
    // Option 3 on disables both replacement combos but keeps their restored indices.
    QVERIFY(!w.combo1()->isEnabled());
    QVERIFY(!w.combo2()->isEnabled());
    QCOMPARE(w.combo1()->currentIndex(), 3);
    QCOMPARE(w.combo2()->currentIndex(), 1);
    // Combo1 at index 3 is "Custom", so Text2 shows; Combo2 at 1 ("Comma-space") keeps Text3
    // hidden.
    QVERIFY(!w.text2()->isHidden());
    QVERIFY(w.text3()->isHidden());
    QCOMPARE(w.text2()->text(), QStringLiteral("; "));
    QCOMPARE(w.text3()->text(), QStringLiteral("x|y"));
    // Kept while option 3 leaves it disabled.
    QCOMPARE(w.combo3()->currentText(), QStringLiteral("Outside quoted fields only"));
    QVERIFY(!w.combo3()->isEnabled());
    // Restoring wrote the same values back.
    QCOMPARE(fx.stored("Option1"), QStringLiteral("False"));
    QCOMPARE(fx.stored("Option3"), QStringLiteral("True"));
    QCOMPARE(fx.stored("Combo1"), QStringLiteral("3"));

    Form1& again = fx.restart();
    QVERIFY(again.option(3)->isChecked());
    QCOMPARE(again.combo1()->currentIndex(), 3);
    QCOMPARE(again.combo2()->currentIndex(), 1);
    QCOMPARE(again.text2()->text(), QStringLiteral("; "));
    QCOMPARE(again.combo3()->currentIndex(), 2);
    QCOMPARE(fx.stored("Where"), QStringLiteral("2"));
    // The file list is not stored, so a restart always begins empty.
    QCOMPARE(again.fileList()->count(), 0);
}

void TestForm1Startup::emptiedOutputFolderStaysEmpty()
{
    WindowFixture fx;
    fx.store("Text1", "");
    Form1& w = fx.start();
    // A stored empty folder is kept, not replaced by the desktop default.
    QCOMPARE(w.text1()->text(), QString());
    QCOMPARE(fx.stored("Text1"), QString());
}

void TestForm1Startup::wordInOption2IsReportedOnceAndTheRestIsRestored()
{
    WindowFixture fx;
    fx.store("Option1", "False");
    fx.store("Option2", "perhaps");
    fx.store("Option4", "True");
    fx.store("Combo1", "2");
    fx.store("Combo2", "3");
    fx.store("Text3", "custom");
    Form1& w = fx.start();

    QCOMPARE(fx.dialogs.calls.size(), 1);
    // The word in Option2 stops only that key's read; the keys after it are still restored below.
    QCOMPARE(fx.dialogs.errorReports().value(0), loadReport(QStringLiteral("Type mismatch"), 136));
    QVERIFY(w.option(4)->isChecked());
    QVERIFY(!w.option(2)->isChecked());
    QCOMPARE(w.combo1()->currentIndex(), 2);
    QCOMPARE(w.combo2()->currentIndex(), 3);
    QVERIFY(!w.text3()->isHidden());
    QCOMPARE(w.text3()->text(), QStringLiteral("custom"));
    QCOMPARE(fx.stored("Option2"), QStringLiteral("False")); // written by Option4's restore
}

void TestForm1Startup::badStoredValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("line");
    // Words and empty text give "Type mismatch"; an index past the list, 4 for four items or 3 for
    // three, gives "Invalid property value"; 40000 is above 32767, the 16-bit limit, and gives
    // "Overflow". The line names the read that failed.
    QTest::newRow("Option1 word") << "Option1"
                                  << "on"
                                  << "Type mismatch" << 134;
    QTest::newRow("Option3 empty") << "Option3"
                                   << ""
                                   << "Type mismatch" << 138;
    QTest::newRow("Option4 word") << "Option4"
                                  << "Yes"
                                  << "Type mismatch" << 140;
    QTest::newRow("Combo1 past the end") << "Combo1"
                                         << "4"
                                         << "Invalid property value" << 158;
    QTest::newRow("Combo2 word") << "Combo2"
                                 << "Custom"
                                 << "Type mismatch" << 160;
    QTest::newRow("Combo2 too large") << "Combo2"
                                      << "40000"
                                      << "Overflow" << 160;
    QTest::newRow("Where past the end") << "Where"
                                        << "3"
                                        << "Invalid property value" << 172;
    QTest::newRow("Where word") << "Where"
                                << "inside"
                                << "Type mismatch" << 172;
}

void TestForm1Startup::badStoredValues()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, description);
    QFETCH(int, line);
    WindowFixture fx;
    // With Option1 on, its restore would rewrite every option key before the bad one is read.
    fx.store("Option1", "False");
    fx.store(key, value);
    // Text3 is read after the bad key, so its value shows that start-up carried on past the
    // report.
    fx.store("Text3", "after");
    Form1& w = fx.start();
    QCOMPARE(fx.dialogs.errorReports(), QStringList{loadReport(description, line)});
    QCOMPARE(w.text3()->text(), QStringLiteral("after"));
    // The bad value is left as it was for the user to see.
    QCOMPARE(fx.stored(key), value);
}

void TestForm1Startup::optionRestoreRewritesLaterOptionKeys()
{
    // Turning Option1 on writes all four option keys, so a damaged Option2 behind it is
    // replaced before it is read.
    WindowFixture fx;
    fx.store("Option1", "True");
    fx.store("Option2", "perhaps");
    Form1& w = fx.start();
    QVERIFY(fx.dialogs.calls.isEmpty());
    QVERIFY(w.option(1)->isChecked());
    // No report, and Option2 now holds "False", written by Option1's restore.
    QCOMPARE(fx.stored("Option2"), QStringLiteral("False"));
}

void TestForm1Startup::noOptionStoredOnLeavesNoneOn()
{
    WindowFixture fx;
    // "0" is accepted without a report and reads as off, so no option ends up checked.
    for (const char* key : {"Option1", "Option2", "Option3", "Option4"})
        fx.store(key, "0");
    Form1& w = fx.start();
    for (int n = 1; n <= 4; ++n)
        QVERIFY2(!w.option(n)->isChecked(), qPrintable(QString::number(n)));
    QVERIFY(fx.dialogs.calls.isEmpty());
}

void TestForm1Startup::layoutAsDesigned_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("twips");
    // Positions are given in twips; the test divides each by 15, e.g. ListView1's 120, 120, 7800,
    // 2220 becomes 8, 8, 520, 148 pixels.
    const auto row = [](const char* name, const char* parent, const QString& caption, int l, int t,
                        int w, int h) {
        QTest::newRow(name) << name << parent << caption << QRect(l, t, w, h);
    };
    row("ListView1", "Form1", "", 120, 120, 7800, 2220);
    row("PushButton1", "Form1", "Add File(s)", 120, 2430, 3840, 405);
    row("PushButton3", "Form1", "Add All File(s) In Folder", 4080, 2430, 3840, 405);
    row("PushButton8", "Form1", "Clear List", 120, 2940, 3840, 405);
    row("PushButton9", "Form1", "Load Sample/Example Files", 4080, 2940, 3840, 405);
    // The remove options frame grew by the "Where:" row; what lies below it moved down as much.
    row("Frame3", "Form1", "Remove Options", 120, 3420, 7800, 2295);
    row("Option1", "Frame3", "Remove all commas and replace with", 240, 300, 3600, 255);
    row("Combo1", "Frame3", "", 3960, 255, 2295, 345);
    row("Option2", "Frame3", "Remove all comma-spaces and replace with", 240, 720, 4695, 255);
    row("Combo2", "Frame3", "", 4560, 675, 1695, 345);
    row("Option3", "Frame3", "Remove extra commas at the end of each line", 240, 1080, 4695, 255);
    row("Option4", "Frame3", "Remove all quotation marks (\") from files", 240, 1440, 4695, 255);
    row("Text2", "Frame3", "", 6360, 255, 1215, 345);
    row("Text3", "Frame3", "", 6360, 675, 1215, 345);
    row("PushButton5", "Frame3", "?", 6960, 1350, 600, 345);
    row("Label1", "Frame3", "", 240, 1845, 780, 255);
    row("Combo3", "Frame3", "", 1080, 1800, 3480, 345);
    row("Frame1", "Form1", "Save Results To This Folder", 120, 5790, 7800, 810);
    row("Text1", "Frame1", "", 240, 300, 6630, 345);
    row("PushButton4", "Frame1", "...", 6960, 300, 600, 345);
    row("PushButton2", "Form1", "Start Removing", 120, 6720, 7800, 405);
    row("ProgressBar1", "Form1", "", // empty at rest
        120, 7245, 7800, 405);
}

void TestForm1Startup::layoutAsDesigned()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QString, caption);
    QFETCH(QRect, twips);
    WindowFixture fx;
    Form1 w(fx.dialogs, fx.appDir()); // the layout is there before start-up runs
    auto* widget = w.findChild<QWidget*>(name);
    QVERIFY(widget);
    // The parent is matched by object name, so each control must sit directly in its frame or the
    // window.
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    // Each field is rounded separately, e.g. 255 twips gives 17 pixels and 345 gives 23.
    const QRect pixels(qRound(twips.x() / 15.0), qRound(twips.y() / 15.0),
                       qRound(twips.width() / 15.0), qRound(twips.height() / 15.0));
    QCOMPARE(widget->geometry(), pixels);
    // Captions as shown: the mnemonic's marker is not part of them.
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        QCOMPARE(button->text().remove(QLatin1Char('&')), caption);
    else if (auto* frame = qobject_cast<QGroupBox*>(widget))
        QCOMPARE(frame->title().remove(QLatin1Char('&')), caption);
    else if (auto* bar = qobject_cast<cindral::ProgressBar*>(widget))
        QCOMPARE(bar->text(), caption);
}

void TestForm1Startup::windowLooksAsDesigned()
{
    WindowFixture fx;
    Form1& w = fx.start();
    QCOMPARE(w.windowTitle(), QStringLiteral("Cindral"));
    // The window's title and the application title come from the same product name.
    QCOMPARE(cindral::ApplicationTitle(), QStringLiteral("Cindral"));
    // Qt appends a display name set at all to every window title: none is set.
    QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    // Equal minimum and maximum sizes keep the window from being resized.
    QCOMPARE(w.size(), QSize(536, 518));
    QCOMPARE(w.minimumSize(), QSize(536, 518));
    QCOMPARE(w.maximumSize(), QSize(536, 518));
    QCOMPARE(w.font().family(), QStringLiteral("Arial"));
    QCOMPARE(w.font().pointSize(), 9);
    QVERIFY(w.font().bold());
    QCOMPARE(w.palette().color(QPalette::Window), QColor(Qt::white));
    for (const char* name : {"Frame1", "Frame3", "Option1", "Option4"})
        QCOMPARE(control<QWidget>(w, name)->palette().color(QPalette::Window), QColor(Qt::white));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The window is centred on the screen's available area, not its full geometry.
    QCOMPARE(w.geometry().center(), screen.center());
    QCOMPARE(w.progressBar()->progressValue(), 0.0);
}

void TestForm1Startup::tabOrderFollowsTheLayout()
{
    WindowFixture fx;
    Form1& w = fx.start();
    // The progress bar and the frames take no focus; the rest go top to bottom, left to right.
    const QStringList expected{
        "ListView1", "PushButton1", "PushButton3", "PushButton8", "PushButton9", "Option1",
        "Combo1",    "Text2",       "Option2",     "Combo2",      "Text3",       "Option3",
        "Option4",   "PushButton5", "Combo3",      "Text1",       "PushButton4", "PushButton2"};
    QStringList chain;
    // Walks the focus chain once round from the list view, keeping each expected name the first
    // time it appears and skipping inner or unlisted widgets; it ends on returning to the list
    // view.
    QWidget* widget = w.listView();
    do {
        if (expected.contains(widget->objectName()) && !chain.contains(widget->objectName()))
            chain.append(widget->objectName());
        widget = widget->nextInFocusChain();
    } while (widget != w.listView());
    QCOMPARE(chain, expected);
}

void TestForm1Startup::listAndReplacementLists()
{
    WindowFixture fx;
    Form1& w = fx.start();
    cindral::FileListView* list = w.listView();
    QCOMPARE(list->header()->count(), 1);
    QCOMPARE(list->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("File(s)"));
    // The one column's width, in pixels.
    QCOMPARE(list->columnWidth(0), 466);
    QVERIFY(!list->isHeaderHidden());
    QCOMPARE(list->toolTip(),
             QStringLiteral("Drag and drop files here. Double-click item to remove it. Move | line "
                            "to right and out of window to reveal full names."));
    const QStringList items{"Nothing", "Comma-space", "Semi-colon", "Custom"};
    for (QComboBox* combo : {w.combo1(), w.combo2()}) {
        QStringList shown;
        for (int i = 0; i < combo->count(); ++i)
            shown.append(combo->itemText(i));
        QCOMPARE(shown, items);
        // Neither replacement combo accepts typed text; custom text goes in Text2 or Text3.
        QVERIFY(!combo->isEditable());
    }
    QStringList where;
    for (int i = 0; i < w.combo3()->count(); ++i)
        where.append(w.combo3()->itemText(i));
    QCOMPARE(where, (QStringList{"Everywhere", "Inside quoted fields only",
                                 "Outside quoted fields only"}));
    QVERIFY(!w.combo3()->isEditable());
    // Wide enough for its longest text.
    QVERIFY(w.combo3()->sizeHint().width() <= w.combo3()->width());
    // The label's caption carries the mnemonic marker before "W".
    QCOMPARE(control<QLabel>(w, "Label1")->text(), QStringLiteral("&Where:"));
}

void TestForm1Startup::appTitle_data()
{
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("title");
    // Every row fits one rule: the first 40 characters, cut back to before their last space when
    // there is one. E.g. "Cindral Comma Remover" loses " Remover", and the over-40 name's first 40
    // characters end in " Re", which is cut; 40 characters with no space are kept whole.
    QTest::newRow("one word") << "Cindral"
                              << "Cindral";
    QTest::newRow("three short words") << "Cindral Comma Remover"
                                       << "Cindral Comma";
    QTest::newRow("four words, 30 characters") << "Cindral Bulk Comma Remover 21"
                                               << "Cindral Bulk Comma Remover";
    QTest::newRow("over 40") << "Cindral Bulk Comma And Quotation Mark Remover Deluxe"
                             << "Cindral Bulk Comma And Quotation Mark";
    QTest::newRow("one long word")
        << QString(50, QLatin1Char('x')) << QString(40, QLatin1Char('x'));
    QTest::newRow("long word after a cut")
        << QString(45, QLatin1Char('y')) + " z" << QString(40, QLatin1Char('y'));
}

void TestForm1Startup::appTitle()
{
    QFETCH(QString, product);
    QFETCH(QString, title);
    QCOMPARE(Form1::AppTitleFrom(product), title);
}

void TestForm1Startup::skinRecoloursFramesAndOptions()
{
    WindowFixture fx;
    QVERIFY(QDir(fx.appDir()).mkpath(QStringLiteral("x")));
    const QByteArray sheet = "QPushButton { color: #102030; }";
    // A skin is any style sheet at x/o.cjs under the application folder.
    QVERIFY(cindral::test::writeFile(fx.appDir() + QStringLiteral("/x/o.cjs"), sheet));
    Form1& w = fx.start();

    QVERIFY(fx.dialogs.calls.isEmpty());
    const QColor face = QApplication::palette().color(QPalette::Button);
    // Makes sure the palette's button colour differs from white, so the comparisons below can tell
    // the skinned colour apart.
    QVERIFY(face != QColor(Qt::white));
    QCOMPARE(w.palette().color(QPalette::Window), face);
    for (const char* name : {"Frame1", "Frame3", "Option1", "Option2", "Option3", "Option4"})
        QCOMPARE(control<QWidget>(w, name)->palette().color(QPalette::Window), face);
    // Text boxes keep the palette's base colour under the skin.
    QCOMPARE(w.text1()->palette().color(QPalette::Base),
             QApplication::palette().color(QPalette::Base));
    // The sheet is applied exactly as read.
    QCOMPARE(w.styleSheet(), QString::fromUtf8(sheet));
}

namespace {

// Relative luminance of an sRGB colour: each channel is linearised (small values divided by 12.92,
// others raised to 2.4) and weighted; the weights sum to 1, so white gives 1.0 and black 0.
double luminance(QRgb rgb)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) +
           0.0722 * channel(qBlue(rgb));
}

// The contrast between an area's background (its most common colour) and the pixel that
// differs most from it: the core of the caption's letters.
double captionContrast(const QImage& image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000];
    }
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    const double lb = luminance(background);
    // Starts at 1.0, a colour's ratio with itself and the least possible value.
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double lt = luminance(it.key());
        // The ratio (lighter + 0.05) / (darker + 0.05); white on black gives 1.05 / 0.05 = 21, the
        // most possible.
        best = std::max(best, (std::max(lb, lt) + 0.05) / (std::min(lb, lt) + 0.05));
    }
    return best;
}

// A hand-made dark palette; roles not set here keep QPalette's defaults.
QPalette darkScheme()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, QColor(0xe6, 0xe6, 0xe6));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
    dark.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xd1));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::Mid, QColor(0x80, 0x80, 0x80));
    return dark;
}

// The most common colour of an image: the background things are drawn on.
QRgb commonColour(const QImage& image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000];
    }
    QRgb common = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            common = it.key();
        }
    }
    return common;
}

// The strongest contrast of any pixel of `area` against `background`.
double strongestAgainst(const QImage& area, QRgb background)
{
    double best = 1.0;
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x)
            best = std::max(best, cindral::ContrastRatio(QColor(area.pixel(x, y)), QColor(background)));
    }
    return best;
}

// A control's edge against what lies just outside it, on the left, in the middle of its height.
double outlineContrast(QWidget* control)
{
    QWidget* parent = control->parentWidget();
    // Widening two pixels to the left puts the parent's pixels at x 0 and 1, so x 2 to 4 are the
    // control's own first columns, compared with x 0.
    const QRect around = control->geometry().adjusted(-2, 0, 0, 0);
    const QImage image = parent->grab(around).toImage();
    const int y = image.height() / 2;
    double best = 1.0;
    for (int x = 2; x < 5; ++x)
        best = std::max(best, cindral::ContrastRatio(QColor(image.pixel(x, y)), QColor(image.pixel(0, y))));
    return best;
}

// How many pixels change by 3:1 or more between two pictures of the same control.
int pixelsChanged(const QImage& before, const QImage& after)
{
    int changed = 0;
    // Only the overlap is compared when the two pictures differ in size.
    for (int y = 0; y < std::min(before.height(), after.height()); ++y) {
        for (int x = 0; x < std::min(before.width(), after.width()); ++x) {
            if (cindral::ContrastRatio(QColor(before.pixel(x, y)), QColor(after.pixel(x, y))) >= 3.0)
                ++changed;
        }
    }
    return changed;
}

} // namespace

void TestForm1Startup::everythingReadsUnderEveryScheme_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("skin");
    // Each scheme runs once with the shipped skin and once without, six rows in all.
    for (const char* scheme : {"default", "light", "dark"}) {
        QTest::addRow("%s, shipped skin", scheme) << QString::fromLatin1(scheme) << true;
        QTest::addRow("%s, no skin", scheme) << QString::fromLatin1(scheme) << false;
    }
}

// Renders the window and the Preview as shown under the platform's default, Fusion light and
// Fusion dark, and measures: text 4.5:1, control outlines and focus 3:1, the Preview's marked
// characters 4.5:1 on their marks. The pictures stay in the build folder for a look.
void TestForm1Startup::everythingReadsUnderEveryScheme()
{
    QFETCH(QString, scheme);
    QFETCH(bool, skin);
    const QPalette before = QApplication::palette();
    // Puts the application palette back on every exit, including a failed QVERIFY, so each row
    // starts from the palette the run began with.
    struct Restore
    {
        QPalette palette;
        ~Restore() { QApplication::setPalette(palette); }
    } restore{before};
    // "default" leaves the platform's palette as it is.
    if (scheme == QLatin1String("light"))
        QApplication::setPalette(QStyleFactory::create(QStringLiteral("Fusion"))->standardPalette());
    else if (scheme == QLatin1String("dark"))
        QApplication::setPalette(darkScheme());
    WindowFixture fx;
    if (skin) {
        QFile shipped(QStringLiteral(CINDRAL_SHIPPED_SKIN));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        QVERIFY(QDir(fx.appDir()).mkpath(QStringLiteral("x")));
        // The shipped skin is copied to the place the window reads it from.
        QVERIFY(cindral::test::writeFile(fx.appDir() + QStringLiteral("/x/o.cjs"), shipped.readAll()));
    }
    QTemporaryDir files;
    const QString sample = files.filePath(QStringLiteral("a.csv"));
    QVERIFY(cindral::test::writeFile(sample, "one,two,three\n"));
    Form1& w = fx.start();
    // A listed file gives the Preview something to show later.
    w.fileList()->append(sample);
    QVERIFY(fx.show());
    w.activateWindow();
    // An active window draws focus as the user sees it, which the focus check depends on.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QVERIFY(fx.dialogs.calls.isEmpty());
    const QString tag = QStringLiteral("%1-%2").arg(scheme, skin ? QStringLiteral("skin")
                                                               : QStringLiteral("no-skin"));
    QVERIFY(w.grab().toImage().save(
        QStringLiteral("%1/window-%2.png").arg(QStringLiteral(CINDRAL_SCREENSHOT_DIR), tag)));
    const auto check = [](double contrast, double least, const QString& what) {
        QVERIFY2(contrast >= least, qPrintable(QStringLiteral("%1: %2").arg(what).arg(contrast)));
    };

    for (const char* option : {"Option1", "Option2", "Option3", "Option4"}) {
        auto* radio = control<QRadioButton>(w, option);
        const QImage image = radio->grab().toImage();
        check(captionContrast(image), 4.5, QLatin1String(option));
        if (!skin)
            continue; // without the skin the platform's style draws the circle
        // The circle itself, checked or not, against the option's background.
        QStyleOptionButton opt;
        opt.initFrom(radio);
        const QRect circle = radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &opt, radio);
        check(strongestAgainst(image.copy(circle), commonColour(image)), 3.0,
              QStringLiteral("%1 circle").arg(QLatin1String(option)));
    }
    for (const char* frame : {"Frame1", "Frame3"}) {
        QWidget* box = control<QWidget>(w, frame);
        // The title stands in the top band, left of the middle.
        check(captionContrast(box->grab(QRect(0, 0, box->width() / 2, 14)).toImage()), 4.5,
              QLatin1String(frame));
    }
    QList<QWidget*> controls{w.listView(), w.text1(), w.combo1(), w.combo3()};
    for (int n : {1, 3, 8, 9, 4, 5, 2})
        controls.append(w.pushButton(n));
    for (QWidget* widget : controls) {
        // A 4-pixel inset leaves the border out, so only the caption is measured against the fill.
        const QRect inside = widget->rect().adjusted(4, 4, -4, -4);
        if (widget != w.listView()) // an empty list holds no text but its header
            check(captionContrast(widget->grab(inside).toImage()), 4.5, widget->objectName());
        if (skin)
            check(outlineContrast(widget), 3.0, widget->objectName() + QStringLiteral(" outline"));
    }
    check(captionContrast(w.listView()->header()->grab().toImage()), 4.5, QStringLiteral("header"));

    // Focus shows on every control: at least a ring's worth of pixels changes by 3:1. Without
    // the skin the platform's style draws it.
    controls.append(w.option(1));
    // Without the skin the list is empty and the focus check is skipped.
    for (QWidget* widget : skin ? controls : QList<QWidget*>()) {
        // Focus is moved to the window first so each control is pictured unfocused.
        w.setFocus();
        QApplication::processEvents();
        const QImage unfocused = widget->grab().toImage();
        widget->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        const QImage focused = widget->grab().toImage();
        // Least change counted: the width capped at 200 plus the height, e.g. a 256 by 27 button
        // needs 200 + 27 = 227 pixels.
        const int least = std::min(widget->width(), 200) + widget->height();
        const int changed = pixelsChanged(unfocused, focused);
        QVERIFY2(changed >= least, qPrintable(QStringLiteral("%1 focus: %2 of %3 pixels")
                                                  .arg(widget->objectName())
                                                  .arg(changed)
                                                  .arg(least)));
    }

    // The Preview's marked characters, removed and added.
    w.combo1()->setCurrentIndex(cindral::ReplaceSemiColon);
    w.PreviewChanges_Click();
    cindral::PreviewWindow* preview = w.previewWindow();
    QVERIFY(preview);
    QVERIFY(QTest::qWaitForWindowExposed(preview));
    QTRY_VERIFY(preview->isCounted());
    // The spy is set up before the row is selected so the signal cannot be missed.
    QSignalSpy shown(preview, &cindral::PreviewWindow::sampleShown);
    preview->table()->selectRow(0);
    QVERIFY(shown.wait());
    QApplication::processEvents();
    const QImage pane = preview->sample()->viewport()->grab().toImage();
    QVERIFY(preview->grab().toImage().save(
        QStringLiteral("%1/preview-%2.png").arg(QStringLiteral(CINDRAL_SCREENSHOT_DIR), tag)));
    for (const QColor& hue : {cindral::RemovedHue, cindral::AddedHue}) {
        // The mark's background is derived from the sample's palette and the hue, as the Preview
        // draws it.
        const QColor mark = cindral::MarkColoursFor(preview->sample()->palette(), hue).background;
        QRect box;
        // Collects the bounding box of pixels within a total channel difference of 6 of the mark
        // colour.
        for (int y = 0; y < pane.height(); ++y) {
            for (int x = 0; x < pane.width(); ++x) {
                const QRgb p = pane.pixel(x, y);
                if (std::abs(qRed(p) - mark.red()) + std::abs(qGreen(p) - mark.green()) +
                        std::abs(qBlue(p) - mark.blue()) <= 6)
                    box |= QRect(x, y, 1, 1);
            }
        }
        QVERIFY2(!box.isEmpty(), qPrintable(mark.name()));
        // The strongest pixel inside the marked box against the mark is the marked character
        // itself.
        check(strongestAgainst(pane.copy(box), mark.rgb()), 4.5, QStringLiteral("mark ") + mark.name());
    }
    check(captionContrast(preview->findChild<QWidget*>(QStringLiteral("PreviewAbout"))->grab().toImage()),
          4.5, QStringLiteral("Preview caption"));
}

void TestForm1Startup::handCursorFromItsFile()
{
    WindowFixture fx;
    {
        Form1& w = fx.start();
        // Without the file no hand cursor is loaded, and pointer 99 falls back to the arrow.
        QVERIFY(!w.hasHandCursor());
        w.setPointer(99);
        QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);
    }
    const QByteArray bytes = cursorFile(7, 3);
    QVERIFY(!bytes.isEmpty());
    QVERIFY(cindral::test::writeFile(fx.appDir() + QStringLiteral("/HAND-M.CUR"), bytes));
    Form1& w = fx.restart();
    QVERIFY(fx.dialogs.calls.isEmpty());
    QVERIFY(w.hasHandCursor());
    QCOMPARE(w.pointer(), 0); // loading the picture leaves the pointer as it is
    w.setPointer(99);
    // With the file, pointer 99 uses its picture and the hot spot written into it.
    QCOMPARE(w.cursor().shape(), Qt::BitmapCursor);
    QCOMPARE(w.cursor().hotSpot(), QPoint(7, 3));
}

void TestForm1Startup::unreadableCursorFileIsReportedAtLine108()
{
    WindowFixture fx;
    // Text that is not a picture gives an "Invalid picture" report.
    QVERIFY(cindral::test::writeFile(fx.appDir() + QStringLiteral("/HAND-M.CUR"), "not a picture at all"));
    Form1& w = fx.start();
    QCOMPARE(fx.dialogs.errorReports(),
             QStringList{loadReport(QStringLiteral("Invalid picture"), 108)});
    QVERIFY(!w.hasHandCursor());
    // Start-up carries on after the report: Text2 still gets its default.
    QCOMPARE(w.text2()->text(), QStringLiteral("|"));
}

QTEST_MAIN(TestForm1Startup)
#include "tst_form1startup.moc"
