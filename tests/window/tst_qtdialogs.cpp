/*
 * Tests the modal dialogs of cindral::QtDialogs by answering each one from inside its own blocking
 * call. Each test first registers a callback with whenModalOpens and only then calls the dialog
 * method. A polling timer finds the active modal widget, and the callback records its title, text,
 * icon, buttons or default before answering it. The test then compares those records and the
 * call's return value. The registration must come first, since nothing after the blocking call
 * runs until the dialog is closed.
 */
#include "QtDialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Runs the check on the next modal dialog once it is open, then closes it with the answer.
void whenModalOpens(std::function<void(QWidget*)> check)
{
    // The timer has no parent and removes itself through deleteLater once a modal is found; until
    // then it keeps polling every 10 ms.
    auto* timer = new QTimer;
    timer->setInterval(10);
    // The check is captured by value, so it outlives this function, while the tests' lambdas
    // capture their locals by reference; those stay valid because the dialog call blocks inside
    // the test body.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, check] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // Stopping before the check runs means each registration answers exactly one dialog,
            // even if the closing dialog lets another timeout through.
            timer->stop();
            timer->deleteLater();
            check(modal);
        }
    });
    timer->start();
}

} // namespace

class TestQtDialogs : public QObject
{
    Q_OBJECT

private slots:
    // Message boxes without their own title are expected to show this display name, as
    // messageBoxShowsFileNamesAsPlainText checks.
    void initTestCase() { QGuiApplication::setApplicationDisplayName(QStringLiteral("Cindral")); }
    void errorReportBox();
    void errorReportOrCollect_data();
    void errorReportOrCollect();
    void messageBoxShowsFileNamesAsPlainText();
    void question_data();
    void question();
    void inputText();
};

void TestQtDialogs::errorReportBox()
{
    cindral::QtDialogs dialogs;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    whenModalOpens([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->standardButtons();
        box->button(QMessageBox::Ok)->click();
    });
    // Both a CRLF pair and a lone CR are expected to become one LF, so "136\r\rPlease" turns into
    // "136\n\nPlease".
    dialogs.errorReport(
        QStringLiteral("Type mismatch\r\nin X.Form1.Form_Load at line 136\r\rPlease"));
    QCOMPARE(title, QStringLiteral("Application Error"));
    QCOMPARE(text, QStringLiteral("Type mismatch\nin X.Form1.Form_Load at line 136\n\nPlease"));
    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

void TestQtDialogs::errorReportOrCollect_data()
{
    // A zero key means no key press; the callback then clicks the button labelled "&Show Each"
    // instead.
    QTest::addColumn<int>("key"); // 0: click "Show Each"
    QTest::addColumn<bool>("collected");
    // Return activates the default button, and Escape is expected to count as collecting too; only
    // the explicit Show Each answer returns false.
    QTest::newRow("Return collects") << int(Qt::Key_Return) << true;
    QTest::newRow("Escape collects") << int(Qt::Key_Escape) << true;
    QTest::newRow("Show Each") << 0 << false;
}

void TestQtDialogs::errorReportOrCollect()
{
    QFETCH(int, key);
    QFETCH(bool, collected);
    cindral::QtDialogs dialogs;
    QString title, text, defaultText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    whenModalOpens([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        // A missing default button leaves an empty string, so the later comparison fails instead
        // of dereferencing null.
        defaultText = box->defaultButton() ? box->defaultButton()->text() : QString();
        if (key) {
            QTest::keyClick(box, Qt::Key(key));
            return;
        }
        // Buttons are matched by label including the ampersand mnemonic marker.
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QLatin1String("&Show Each"))
                button->click();
        }
    });
    QCOMPARE(dialogs.errorReportOrCollect(QStringLiteral(
                 "File not found: b.csv\r\nin X.Form1.PushButton2_Click at line 120")),
             collected);
    QCOMPARE(title, QStringLiteral("Application Error"));
    QCOMPARE(text,
             QStringLiteral("File not found: b.csv\nin X.Form1.PushButton2_Click at line 120"));
    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(defaultText, QStringLiteral("&Collect the Rest"));
}

void TestQtDialogs::messageBoxShowsFileNamesAsPlainText()
{
    cindral::QtDialogs dialogs;
    QString title;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::Warning;
    whenModalOpens([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        title = box->windowTitle();
        format = box->textFormat();
        icon = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    // The markup in the file name must appear literally, so the test checks for a plain-text
    // format and no icon rather than the rendered text.
    dialogs.message(QStringLiteral("Removing comma <b>x</b>.csv"));
    QCOMPARE(title, QStringLiteral("Cindral"));
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(icon, QMessageBox::NoIcon);
}

void TestQtDialogs::question_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes") << true;
    QTest::newRow("No") << false;
}

void TestQtDialogs::question()
{
    QFETCH(bool, yes);
    cindral::QtDialogs dialogs;
    QMessageBox::StandardButtons buttons;
    whenModalOpens([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        buttons = box->standardButtons();
        // The buttons are recorded before the click, so the comparison after the call covers the
        // set that was offered.
        box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    QCOMPARE(dialogs.question(QStringLiteral("Open the folder?")), yes);
    QCOMPARE(buttons, QMessageBox::Yes | QMessageBox::No);
}

void TestQtDialogs::inputText()
{
    cindral::QtDialogs dialogs;
    QString shownDefault;
    whenModalOpens([&](QWidget* modal) {
        auto* input = qobject_cast<QInputDialog*>(modal);
        QVERIFY(input);
        shownDefault = input->textValue();
        // Changing the value and accepting checks the accepted path, while shownDefault confirms
        // that the second argument was prefilled.
        input->setTextValue(QStringLiteral("csv"));
        input->accept();
    });
    QCOMPARE(
        dialogs.inputText(QStringLiteral("Enter file extension to load:"), QStringLiteral("*")),
        QStringLiteral("csv"));
    QCOMPARE(shownDefault, QStringLiteral("*"));

    // A fresh registration is needed because the first timer deleted itself; a rejected input is
    // expected to return an empty string.
    whenModalOpens([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    QCOMPARE(
        dialogs.inputText(QStringLiteral("Enter file extension to load:"), QStringLiteral("*")),
        QString());
}

QTEST_MAIN(TestQtDialogs)
#include "tst_qtdialogs.moc"
