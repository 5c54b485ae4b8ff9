/*
 * Qt Test cases for Form1's controls: the four options and three lists, settings stored at each
 * change, text boxes, removing list items by key, double-click or Clear, busy states, pointer
 * shapes, the browse and tip buttons, keyboard keys and accessible names. Each test builds its own
 * WindowFixture: store() seeds settings before start(), stored() reads them back after a change,
 * and restart() builds a new window from the same store, so a test can show what survives. Dialogs
 * are recorded by the fixture and answered from its queues, and many tests end by checking that
 * none was shown. The hover helper sends plain mouse moves to drive the window's pointer.
 */
#include "FileListModel.h"
#include "FileListView.h"
#include "WindowTestSupport.h"

#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>

using cindral::Form1;

namespace {

// Paths that are only list entries; none is ever opened.
const QStringList kThree{"/data/a.csv", "/data/b.csv", "/data/c.csv"};

// Sends a MouseMove with no button at pos, default (2, 2), with the matching global point,
// straight to the widget without moving the real mouse.
void hover(QWidget* widget, QPoint pos = QPoint(2, 2))
{
    QMouseEvent move(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

} // namespace

class TestForm1Controls : public QObject
{
    Q_OBJECT

private slots:
    void returnAndEnterPressTheFocusedButton_data();
    void returnAndEnterPressTheFocusedButton();
    void everyButtonAndOptionHasAKey();
    void everyControlHasAnAccessibleName();
    void optionClick_data();
    void optionClick();
    void arrowKeysMoveTheOption();
    void listClickStoresPositionAndShowsCustomBox_data();
    void listClickStoresPositionAndShowsCustomBox();
    void whereIsStoredAtEveryChangeAndKeptWhileDisabled();
    void choicesSurviveARestart();
    void typedTextsAreStoredAtEveryChange();
    void deleteKeyRemovesTheSelectedItem_data();
    void deleteKeyRemovesTheSelectedItem();
    void doubleClickRemovesTheClickedItem();
    void doubleClickBelowTheItemsRemovesTheSelectedOne();
    void clearList();
    void removalIsRefusedWhileBusy();
    void overlappingBusyStates();
    void browseForOutputFolder_data();
    void browseForOutputFolder();
    void browseCancelChangesNothing();
    void tipButton();
    void pointerOverControls();
    void hourglassWinsOverEveryHover();
};

void TestForm1Controls::optionClick_data()
{
    // Each row gives the option clicked, the four stored Option values in order, and whether
    // Combo1 and Combo2 should end up enabled.
    QTest::addColumn<int>("clicked");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<bool>("combo1Enabled");
    QTest::addColumn<bool>("combo2Enabled");
    // Combo1 follows option 1 only and Combo2 option 2 only; options 3 and 4 disable both.
    QTest::newRow("Option1") << 1 << QStringList{"True", "False", "False", "False"} << true
                             << false;
    QTest::newRow("Option2") << 2 << QStringList{"False", "True", "False", "False"} << false
                             << true;
    QTest::newRow("Option3") << 3 << QStringList{"False", "False", "True", "False"} << false
                             << false;
    QTest::newRow("Option4") << 4 << QStringList{"False", "False", "False", "True"} << false
                             << false;
}

void TestForm1Controls::optionClick()
{
    QFETCH(int, clicked);
    QFETCH(QStringList, stored);
    QFETCH(bool, combo1Enabled);
    QFETCH(bool, combo2Enabled);
    WindowFixture fx;
    // Starting on option 2 means each row except option 2 really moves the check.
    fx.store("Option1", "False");
    fx.store("Option2", "True"); // start from another option than the clicked one where possible
    // Combo1 seeded as 3, the Custom entry, is why Text2 is shown below whatever option is
    // clicked.
    fx.store("Combo1", "3");
    Form1& w = fx.start();
    QVERIFY(fx.show());

    QTest::mouseClick(w.option(clicked), Qt::LeftButton);
    QVERIFY(w.option(clicked)->isChecked());
    for (int n = 1; n <= 4; ++n)
        QCOMPARE(fx.stored(QStringLiteral("Option%1").arg(n)), stored.at(n - 1));
    QCOMPARE(w.combo1()->isEnabled(), combo1Enabled);
    QCOMPARE(w.combo2()->isEnabled(), combo2Enabled);
    // Combo3, the Where list, is enabled whenever either replacement list is.
    QCOMPARE(w.combo3()->isEnabled(), combo1Enabled || combo2Enabled);
    // The custom boxes follow their lists only, also while a list is disabled.
    QVERIFY(!w.text2()->isHidden());
    QVERIFY(w.text3()->isHidden());
    QVERIFY(fx.dialogs.calls.isEmpty());
}

void TestForm1Controls::arrowKeysMoveTheOption()
{
    WindowFixture fx;
    Form1& w = fx.start();
    QVERIFY(fx.show());
    w.option(1)->setFocus();
    // Down on a focused option checks the next one, stored and enabling lists just as a click
    // does.
    QTest::keyClick(w.option(1), Qt::Key_Down);
    QVERIFY(w.option(2)->isChecked());
    QCOMPARE(fx.stored("Option1"), QStringLiteral("False"));
    QCOMPARE(fx.stored("Option2"), QStringLiteral("True"));
    QVERIFY(!w.combo1()->isEnabled());
    QVERIFY(w.combo2()->isEnabled());
}

void TestForm1Controls::listClickStoresPositionAndShowsCustomBox_data()
{
    QTest::addColumn<int>("keyPresses"); // Down presses from "Nothing"
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("customShown");
    QTest::newRow("Comma-space") << 1 << "1" << false;
    QTest::newRow("Semi-colon") << 2 << "2" << false;
    QTest::newRow("Custom") << 3 << "3" << true;
}

void TestForm1Controls::listClickStoresPositionAndShowsCustomBox()
{
    QFETCH(int, keyPresses);
    QFETCH(QString, stored);
    QFETCH(bool, customShown);
    WindowFixture fx;
    fx.store("Option1", "False");
    fx.store("Option2", "True");
    Form1& w = fx.start();
    QVERIFY(fx.show());

    // Both lists are enabled by hand so the keys reach them whatever the option.
    for (QComboBox* combo : {w.combo1(), w.combo2()})
        combo->setEnabled(true);
    for (int i = 0; i < keyPresses; ++i)
        QTest::keyClick(w.combo2(), Qt::Key_Down);
    // Combo2 stores its position: one Down gives 1, three give 3, the Custom entry, which shows
    // Text3.
    QCOMPARE(fx.stored("Combo2"), stored);
    QCOMPARE(fx.stored("Combo1"), QStringLiteral("0"));
    QCOMPARE(!w.text3()->isHidden(), customShown);
    QVERIFY(w.text2()->isHidden());

    // Back to "Nothing" hides the box again.
    QTest::keyClick(w.combo2(), Qt::Key_Home);
    QCOMPARE(fx.stored("Combo2"), QStringLiteral("0"));
    QVERIFY(w.text3()->isHidden());

    // End goes to Custom in Combo1, whose custom box is Text2.
    QTest::keyClick(w.combo1(), Qt::Key_End);
    QCOMPARE(fx.stored("Combo1"), QStringLiteral("3"));
    QVERIFY(!w.text2()->isHidden());
}

void TestForm1Controls::whereIsStoredAtEveryChangeAndKeptWhileDisabled()
{
    WindowFixture fx;
    Form1& w = fx.start();
    QVERIFY(fx.show());
    // Where starts at 0; Down stores 1 and End stores 2, its last entry.
    QCOMPARE(fx.stored("Where"), QStringLiteral("0"));
    QTest::keyClick(w.combo3(), Qt::Key_Down);
    QCOMPARE(fx.stored("Where"), QStringLiteral("1"));
    QTest::keyClick(w.combo3(), Qt::Key_End);
    QCOMPARE(fx.stored("Where"), QStringLiteral("2"));

    // Disabling Where by an option keeps its position, and enabling it again neither moves nor
    // rewrites it.
    QTest::mouseClick(w.option(4), Qt::LeftButton);
    QVERIFY(!w.combo3()->isEnabled());
    QCOMPARE(w.combo3()->currentIndex(), 2);
    QTest::mouseClick(w.option(2), Qt::LeftButton);
    QVERIFY(w.combo3()->isEnabled());
    QCOMPARE(w.combo3()->currentIndex(), 2);
    QCOMPARE(fx.stored("Where"), QStringLiteral("2"));
    QVERIFY(fx.dialogs.calls.isEmpty());
}

void TestForm1Controls::choicesSurviveARestart()
{
    WindowFixture fx;
    {
        // Scoped so the first window's reference isn't used after restart replaces the window.
        Form1& w = fx.start();
        QVERIFY(fx.show());
        QTest::mouseClick(w.option(2), Qt::LeftButton);
        QTest::keyClick(w.combo2(), Qt::Key_Down);
        QTest::keyClick(w.combo2(), Qt::Key_Down); // Semi-colon
        // Combo1 is disabled under option 2, so it is enabled by hand; its walk ends on Custom,
        // the value that must come back.
        w.combo1()->setEnabled(true);
        QTest::keyClick(w.combo1(), Qt::Key_End); // Custom
        QTest::keyClick(w.combo1(), Qt::Key_Up);  // Semi-colon
        QTest::keyClick(w.combo1(), Qt::Key_Up);  // Comma-space
        QTest::keyClick(w.combo1(), Qt::Key_End); // Custom
        w.text2()->clear();
        // Blanks on both sides check that the custom text is kept exactly.
        QTest::keyClicks(w.text2(), QStringLiteral(" -> "));
    }
    Form1& w = fx.restart();
    QVERIFY(w.option(2)->isChecked());
    // After restart Combo1 is disabled again, since option 2 comes back checked.
    QVERIFY(!w.combo1()->isEnabled());
    QVERIFY(w.combo2()->isEnabled());
    QCOMPARE(w.combo1()->currentText(), QStringLiteral("Custom"));
    QCOMPARE(w.combo2()->currentText(), QStringLiteral("Semi-colon"));
    QVERIFY(!w.text2()->isHidden());
    QCOMPARE(w.text2()->text(), QStringLiteral(" -> "));
    QVERIFY(fx.dialogs.calls.isEmpty());
}

void TestForm1Controls::typedTextsAreStoredAtEveryChange()
{
    WindowFixture fx;
    Form1& w = fx.start();
    QVERIFY(fx.show());
    // Selecting first lets the typed text replace whatever Text1 started with.
    w.text1()->selectAll();
    QTest::keyClicks(w.text1(), QStringLiteral("/o"));
    // Each keystroke is stored at once: "/o", then "/", then the empty string.
    QCOMPARE(fx.stored("Text1"), QStringLiteral("/o"));
    QTest::keyClick(w.text1(), Qt::Key_Backspace);
    QCOMPARE(fx.stored("Text1"), QStringLiteral("/"));
    QTest::keyClick(w.text1(), Qt::Key_Backspace);
    QCOMPARE(fx.stored("Text1"), QString());
    QTest::keyClicks(w.text3(), QStringLiteral("ab"));
    // Text3 starts with "|", so typing "ab" after it stores "|ab".
    QCOMPARE(fx.stored("Text3"), QStringLiteral("|ab"));

    Form1& again = fx.restart();
    // The empty Text1 comes back empty after a restart.
    QCOMPARE(again.text1()->text(), QString());
    QCOMPARE(again.text3()->text(), QStringLiteral("|ab"));
}

void TestForm1Controls::deleteKeyRemovesTheSelectedItem_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // Delete removes the selected item with or without Shift or Ctrl.
    QTest::newRow("plain") << Qt::KeyboardModifiers();
    QTest::newRow("Shift") << Qt::KeyboardModifiers(Qt::ShiftModifier);
    QTest::newRow("Ctrl") << Qt::KeyboardModifiers(Qt::ControlModifier);
}

void TestForm1Controls::deleteKeyRemovesTheSelectedItem()
{
    QFETCH(Qt::KeyboardModifiers, modifiers);
    WindowFixture fx;
    Form1& w = fx.start();
    QVERIFY(fx.show());
    // On an empty list Delete does nothing and shows no dialog.
    QTest::keyClick(w.listView(), Qt::Key_Delete, modifiers); // empty list: nothing happens
    w.fileList()->appendMany(kThree);
    // selectItem counts from 1, so 2 selects and removes "/data/b.csv".
    w.listView()->selectItem(2);
    QTest::keyClick(w.listView(), Qt::Key_Delete, modifiers);
    QCOMPARE(w.fileList()->items(), QStringList({"/data/a.csv", "/data/c.csv"}));
    QVERIFY(fx.dialogs.calls.isEmpty());
}

void TestForm1Controls::doubleClickRemovesTheClickedItem()
{
    WindowFixture fx;
    Form1& w = fx.start();
    QVERIFY(fx.show());
    w.fileList()->appendMany(kThree);
    cindral::FileListView* list = w.listView();
    // fileList()->index counts from 0, so index 1 is b.csv's row.
    const QPoint second = list->visualRect(w.fileList()->index(1)).center();
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second);
    QCOMPARE(w.fileList()->items(), QStringList({"/data/a.csv", "/data/c.csv"}));
    // itemText counts from 1: after removal, item 2 is c.csv.
    QCOMPARE(w.fileList()->itemText(2), QStringLiteral("/data/c.csv"));
}

void TestForm1Controls::doubleClickBelowTheItemsRemovesTheSelectedOne()
{
    WindowFixture fx;
    Form1& w = fx.start();
    QVERIFY(fx.show());
    w.fileList()->appendMany(kThree);
    w.listView()->selectItem(1);
    // Five pixels above the bottom of the viewport, below the three rows; itemAtPoint gives 0 for
    // no item.
    const QPoint below(20, w.listView()->viewport()->height() - 5);
    QCOMPARE(w.listView()->itemAtPoint(below), 0);
    QTest::mouseDClick(w.listView()->viewport(), Qt::LeftButton, {}, below);
    // With item 1 selected, a double-click on empty space removes that item, a.csv.
    QCOMPARE(w.fileList()->items(), QStringList({"/data/b.csv", "/data/c.csv"}));

    // Nothing selected: nothing goes.
    w.listView()->setCurrentIndex(QModelIndex());
    QTest::mouseDClick(w.listView()->viewport(), Qt::LeftButton, {}, below);
    QCOMPARE(w.fileList()->count(), 2);
}

void TestForm1Controls::clearList()
{
    WindowFixture fx;
    Form1& w = fx.start();
    QVERIFY(fx.show());
    // PushButton8 clears the list; on an empty list it does no harm.
    QTest::mouseClick(w.pushButton(8), Qt::LeftButton); // empty list
    QCOMPARE(w.fileList()->count(), 0);
    w.fileList()->appendMany(kThree);
    // A duplicate entry is allowed and cleared with the rest.
    w.fileList()->append(kThree.at(0));
    QTest::mouseClick(control<QPushButton>(w, "PushButton8"), Qt::LeftButton);
    QCOMPARE(w.fileList()->count(), 0);
    QVERIFY(fx.dialogs.calls.isEmpty());
}

void TestForm1Controls::removalIsRefusedWhileBusy()
{
    WindowFixture fx;
    Form1& w = fx.start();
    QVERIFY(fx.show());
    w.fileList()->appendMany(kThree);
    w.listView()->selectItem(2);
    // While busy, Delete, double-click and Clear all leave the list as it was, with no dialog.
    w.beginBusy();
    QVERIFY(w.isBusy());
    QTest::keyClick(w.listView(), Qt::Key_Delete);
    QTest::mouseDClick(w.listView()->viewport(), Qt::LeftButton, {},
                       w.listView()->visualRect(w.fileList()->index(1)).center());
    QTest::mouseClick(w.pushButton(8), Qt::LeftButton);
    QCOMPARE(w.fileList()->items(), kThree);
    QVERIFY(fx.dialogs.calls.isEmpty());

    w.endBusy();
    QVERIFY(!w.isBusy());
    // Once busy ends, Clear works again.
    QTest::mouseClick(w.pushButton(8), Qt::LeftButton);
    QCOMPARE(w.fileList()->count(), 0);
}

void TestForm1Controls::overlappingBusyStates()
{
    WindowFixture fx;
    Form1& w = fx.start();
    w.beginBusy(); // a run
    w.beginBusy(); // a folder walk during the run
    // Pointer 11 goes with the wait cursor while any busy state is open.
    QCOMPARE(w.pointer(), 11);
    w.endBusy(); // the walk ends first: the run still owns the hourglass
    QVERIFY(w.isBusy());
    QCOMPARE(w.cursor().shape(), Qt::WaitCursor);
    w.endBusy();
    QVERIFY(!w.isBusy());
    QCOMPARE(w.pointer(), 0);
    // Only the last endBusy brings back pointer 0 and the arrow cursor.
    QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);
    w.endBusy(); // an extra end does no harm
    // An endBusy with nothing open leaves the pointer at 0.
    QCOMPARE(w.pointer(), 0);
}

void TestForm1Controls::browseForOutputFolder_data()
{
    // Each row gives the folder the dialog returns and the text expected in Text1.
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("text1");
    // A chosen folder gets a trailing slash, but "/" already ends with one and is kept as it is.
    QTest::newRow("folder") << "/home/u/Data"
                            << "/home/u/Data/";
    QTest::newRow("root keeps its one separator") << "/"
                                                  << "/";
    QTest::newRow("blank in the name") << "/mnt/My Files"
                                       << "/mnt/My Files/";
}

void TestForm1Controls::browseForOutputFolder()
{
    QFETCH(QString, chosen);
    QFETCH(QString, text1);
    WindowFixture fx;
    // Seeded so the dialog is expected to open at "/earlier".
    fx.store("LastFolderDot", "/earlier");
    Form1& w = fx.start();
    QVERIFY(fx.show());
    fx.dialogs.directoryAnswers.enqueue(chosen);
    QTest::mouseClick(w.pushButton(4), Qt::LeftButton);

    QCOMPARE(fx.dialogs.calls.size(), 1);
    QCOMPARE(fx.dialogs.calls.at(0).kind, QStringLiteral("existingDirectory"));
    // The dialog is asked with its prompt and the start folder.
    QCOMPARE(fx.dialogs.calls.at(0).texts, QStringList({"Please select folder:", "/earlier"}));
    QCOMPARE(w.text1()->text(), text1);
    QCOMPARE(fx.stored("Text1"), text1);
    // LastFolderDot keeps the folder as chosen, without the slash added to Text1.
    QCOMPARE(fx.stored("LastFolderDot"), chosen);

    // The next click, also after a restart, opens at the folder chosen last.
    Form1& again = fx.restart();
    QTest::mouseClick(again.pushButton(4), Qt::LeftButton);
    // After restart the dialog opens at the folder stored by the earlier choice.
    QCOMPARE(fx.dialogs.calls.last().texts.value(1), chosen);
}

void TestForm1Controls::browseCancelChangesNothing()
{
    WindowFixture fx;
    fx.store("Text1", "/kept/");
    Form1& w = fx.start();
    QVERIFY(fx.show());
    QTest::mouseClick(w.pushButton(4), Qt::LeftButton); // no answer queued: cancel
    QCOMPARE(fx.dialogs.calls.size(), 1);
    // With no LastFolderDot stored, the dialog opens with an empty start folder.
    QCOMPARE(fx.dialogs.calls.at(0).texts, QStringList({"Please select folder:", ""}));
    QCOMPARE(w.text1()->text(), QStringLiteral("/kept/"));
    QCOMPARE(fx.stored("Text1"), QStringLiteral("/kept/"));
    // A cancel writes neither Text1 nor LastFolderDot.
    QCOMPARE(fx.stored("LastFolderDot"), QStringLiteral("<missing>"));
}

void TestForm1Controls::tipButton()
{
    WindowFixture fx;
    Form1& w = fx.start();
    QVERIFY(fx.show());
    // Taken before the click to show that the tip writes no setting.
    const QStringList keysBefore = fx.storedKeys();
    QTest::mouseClick(w.pushButton(5), Qt::LeftButton);
    QCOMPARE(fx.dialogs.messages(),
             QStringList{"It is a good idea to open your CSV file with Notepad (not Excel) to see "
                         "what your CSV actually looks like. This will help you determine what "
                         "'Remove Option' to use. For commas and comma-spaces, 'Where' takes only "
                         "those inside quoted fields (such as \"1,234.56\") or only those outside "
                         "them (the delimiters)."});
    // The tip is the one dialog call, a single message.
    QCOMPARE(fx.dialogs.calls.size(), 1);
    QCOMPARE(fx.storedKeys(), keysBefore);
}

void TestForm1Controls::pointerOverControls()
{
    WindowFixture fx;
    Form1& w = fx.start();
    QVERIFY(fx.show());
    // Each listed button sets pointer 99 on hover; resetting to 0 first makes the change visible.
    for (int n : {1, 2, 3, 4, 5, 8, 9}) {
        w.setPointer(0);
        hover(w.pushButton(n));
        QVERIFY2(w.pointer() == 99, qPrintable(w.pushButton(n)->objectName()));
    }
    const auto* frame1 = control<QGroupBox>(w, "Frame1");
    const auto* frame3 = control<QGroupBox>(w, "Frame3");
    // Places with no child widget under the point, where a hover must set pointer 0; Text1 is its
    // own widget, so it is exempt from the childAt check.
    const QList<std::pair<QWidget*, QPoint>> arrowPlaces{
        {&w, QPoint(530, 480)},                            // the window's own background
        {const_cast<QGroupBox*>(frame1), QPoint(510, 50)}, // inside Frame1, beside its controls
        {const_cast<QGroupBox*>(frame3), QPoint(300, 115)},
        {w.text1(), QPoint(5, 5)}};
    for (const auto& [widget, pos] : arrowPlaces) {
        // Proves the move lands on the named widget itself and not on a child of it.
        QVERIFY2(!widget->childAt(pos) || widget == w.text1(), qPrintable(widget->objectName()));
        w.setPointer(99);
        hover(widget, pos);
        QVERIFY2(w.pointer() == 0, qPrintable(widget->objectName()));
    }
    // A move over an option button is the option's own: the pointer stays.
    w.setPointer(99);
    hover(w.option(1));
    // Pointer 99 left from before shows the option's hover didn't touch it.
    QCOMPARE(w.pointer(), 99);
}

void TestForm1Controls::hourglassWinsOverEveryHover()
{
    WindowFixture fx;
    Form1& w = fx.start();
    QVERIFY(fx.show());
    // While busy, hovering a button, the background or Text1 leaves pointer 11 and the wait
    // cursor, even on Text1.
    w.beginBusy();
    hover(w.pushButton(2));
    hover(&w, QPoint(530, 480));
    hover(w.text1());
    QCOMPARE(w.pointer(), 11);
    QCOMPARE(w.cursor().shape(), Qt::WaitCursor);
    QCOMPARE(w.text1()->cursor().shape(), Qt::WaitCursor);
    w.endBusy();
    // After busy ends Text1 gets its I-beam back, and hovers set the pointer again.
    QCOMPARE(w.text1()->cursor().shape(), Qt::IBeamCursor);
    hover(w.pushButton(2));
    QCOMPARE(w.pointer(), 99);
}

void TestForm1Controls::returnAndEnterPressTheFocusedButton_data()
{
    QTest::addColumn<QString>("focused");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("clicks");
    // Return, keypad Enter and Space each press the focused PushButton5 once; Ctrl+Return and
    // Return in Text1 press nothing.
    QTest::newRow("Return") << "PushButton5" << int(Qt::Key_Return) << int(Qt::NoModifier) << 1;
    QTest::newRow("keypad Enter") << "PushButton5" << int(Qt::Key_Enter) << int(Qt::KeypadModifier)
                                  << 1;
    QTest::newRow("Space, as before") << "PushButton5" << int(Qt::Key_Space) << int(Qt::NoModifier)
                                      << 1;
    QTest::newRow("Ctrl+Return") << "PushButton5" << int(Qt::Key_Return) << int(Qt::ControlModifier)
                                 << 0;
    QTest::newRow("Return in a text box") << "Text1" << int(Qt::Key_Return) << int(Qt::NoModifier)
                                          << 0;
}

void TestForm1Controls::returnAndEnterPressTheFocusedButton()
{
    QFETCH(QString, focused);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, clicks);
    WindowFixture fx;
    Form1& window = fx.start();
    QVERIFY(fx.show());
    int clicked = 0;
    // Counts the clicked signal itself, not only the dialog it leads to.
    connect(window.pushButton(5), &QPushButton::clicked, this, [&] { ++clicked; });
    QWidget* target = window.findChild<QWidget*>(focused);
    QVERIFY(target);
    target->setFocus();

    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QCOMPARE(clicked, clicks);
    // PushButton5 shows the tip, so each click also adds one message.
    QCOMPARE(fx.dialogs.messages().size(), clicks);
}

void TestForm1Controls::everyButtonAndOptionHasAKey()
{
    WindowFixture fx;
    Form1& window = fx.start();
    QVERIFY(fx.show());
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Alt and the underlined letter; the two symbol buttons have keys of their own.
    QStringList letters;
    // Every button other than 4 and 5 must have an & in its text; the letter after it is taken in
    // upper case.
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (button == window.pushButton(4) || button == window.pushButton(5))
            continue;
        const qsizetype amp = button->text().indexOf(QLatin1Char('&'));
        QVERIFY2(amp >= 0, qPrintable(button->objectName()));
        letters.append(button->text().mid(amp + 1, 1).toUpper());
    }
    // Dropping duplicates through a set must keep the count, so no two buttons share a letter.
    const QStringList unique(QSet<QString>(letters.cbegin(), letters.cend()).values());
    QCOMPARE(unique.size(), letters.size());
    // The two symbol buttons use Alt+B and F1 instead.
    QCOMPARE(window.pushButton(4)->shortcut(), QKeySequence(Qt::ALT | Qt::Key_B));
    QCOMPARE(window.pushButton(5)->shortcut(), QKeySequence(Qt::Key_F1));

    // Alt+W gives focus to the Where list.
    QTest::keyClick(&window, Qt::Key_W, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), window.combo3());
    // A key clicks as the mouse does, a moment later.
    QTest::keyClick(&window, Qt::Key_Q, Qt::AltModifier);
    // Polled, since the click from Alt+Q comes after a short delay.
    QTRY_VERIFY(window.option(4)->isChecked());
    QTest::keyClick(&window, Qt::Key_F1);
    QTRY_COMPARE(fx.dialogs.messages().size(), 1);
    QTest::keyClick(&window, Qt::Key_R, Qt::AltModifier);
    // Alt+R moves focus to Text1.
    QCOMPARE(QApplication::focusWidget(), window.text1());
}

void TestForm1Controls::everyControlHasAnAccessibleName()
{
    WindowFixture fx;
    Form1& window = fx.start();
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        // A control here is any focusable widget, a group box or the progress bar.
        const bool control = widget->focusPolicy() != Qt::NoFocus ||
                             qobject_cast<QGroupBox*>(widget) ||
                             widget->objectName() == QLatin1String("ProgressBar1");
        // Widgets without a name, or with an unnamed parent, are passed over.
        if (!control || widget->objectName().isEmpty() || !widget->parentWidget() ||
            widget->parentWidget()->objectName().isEmpty())
            continue; // the parts Qt builds inside a control
        QVERIFY2(!widget->accessibleName().isEmpty(), qPrintable(widget->objectName()));
    }
    QCOMPARE(window.pushButton(4)->accessibleName(), QStringLiteral("Choose output folder"));
    QCOMPARE(window.pushButton(2)->accessibleName(), QStringLiteral("Start Removing"));
    // What a screen reader gets: the two lists by their option, their position as the value.
    const QList<std::pair<QComboBox*, QString>> lists{
        {window.combo1(), "Replacement for commas"},
        {window.combo2(), "Replacement for comma-spaces"},
        {window.combo3(), "Where"}};
    // Each list has the combo box role, its option's name and its current text as the value.
    for (const auto& [combo, name] : lists) {
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(combo);
        QVERIFY(access);
        QCOMPARE(access->role(), QAccessible::ComboBox);
        QCOMPARE(access->text(QAccessible::Name), name);
        QCOMPARE(access->text(QAccessible::Value), combo->currentText());
    }
    QCOMPARE(QAccessible::queryAccessibleInterface(window.pushButton(1))->text(QAccessible::Name),
             QStringLiteral("Add File(s)"));
    // The buttons captioned with a symbol say what they do.
    QVERIFY(!window.pushButton(4)->toolTip().isEmpty());
    QVERIFY(!window.pushButton(5)->toolTip().isEmpty());
}

QTEST_MAIN(TestForm1Controls)
#include "tst_form1controls.moc"
