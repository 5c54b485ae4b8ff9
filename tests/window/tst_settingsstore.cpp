/*
 * Checks how SettingsStore persists text and converts stored text, without a GUI. init gives every
 * test function a fresh temporary directory and points QSettings' native user-scope path at it, so
 * each test starts with no stored file. Round trips write with one store and read with a new one,
 * so a value has to survive storage and not just memory. Conversion tests are data-driven: each
 * row gives either the expected value or the expected RuntimeError description.
 */
#include "RuntimeError.h"
#include "SettingsStore.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using cindral::SettingsStore;

class TestSettingsStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void missingKeyGivesTheDefaultAndWritesNothing();
    void valuesRoundTripVerbatim_data();
    void valuesRoundTripVerbatim();
    void writesReachTheFileAtOnce();
    void toBool_data();
    void toBool();
    void toInt16_data();
    void toInt16();
    void listPosition_data();
    void listPosition();

private:
    // This is where the store's file is expected to appear; writesReachTheFileAtOnce reads it
    // directly as INI.
    QString configFile() const
    {
        return m_config->path() + QStringLiteral("/Vexmoor/Cindral.conf");
    }

    // Replaced in every init, so the previous directory is destroyed before the next test runs.
    std::unique_ptr<QTemporaryDir> m_config;
};

void TestSettingsStore::init()
{
    m_config = std::make_unique<QTemporaryDir>();
    QVERIFY(m_config->isValid());
    // This must run before any SettingsStore exists in a test, or the store would resolve to the
    // real user location.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config->path());
}

void TestSettingsStore::missingKeyGivesTheDefaultAndWritesNothing()
{
    SettingsStore store;
    QCOMPARE(store.text(QStringLiteral("Extension"), QStringLiteral("*")), QStringLiteral("*"));
    QCOMPARE(store.text(QStringLiteral("LastFolder"), QString()), QString());
    // Reading a missing key must not create the file.
    QVERIFY(!QFile::exists(configFile()));
}

void TestSettingsStore::valuesRoundTripVerbatim_data()
{
    QTest::addColumn<QString>("value");
    // The rows cover values a settings format could quote, trim, split or treat specially; a
    // leading @ is QSettings' marker for typed values in INI text.
    QTest::newRow("empty") << QString();
    QTest::newRow("path") << QStringLiteral("/home/u/My Output/");
    QTest::newRow("commas and quotes") << QStringLiteral("a, b,\"c\" ;");
    QTest::newRow("leading and trailing blanks") << QStringLiteral("  |  ");
    QTest::newRow("at sign first") << QStringLiteral("@Invalid()");
    QTest::newRow("line breaks and tabs") << QStringLiteral("a\r\nb\tc");
    QTest::newRow("non-Latin") << QStringLiteral("Zürich ✓ 東京");
    QTest::newRow("very long") << QString(40000, QLatin1Char('x'));
    // Code points run from 1 through 255; zero is left out.
    QString every;
    for (int code = 1; code < 256; ++code)
        every.append(QChar(code));
    QTest::newRow("every code 1..255") << every;
}

void TestSettingsStore::valuesRoundTripVerbatim()
{
    QFETCH(QString, value);
    // Two temporary stores are used, so the read has to come from the file.
    SettingsStore().setText(QStringLiteral("Text2"), value);
    QCOMPARE(SettingsStore().text(QStringLiteral("Text2"), QStringLiteral("default")), value);
}

void TestSettingsStore::writesReachTheFileAtOnce()
{
    SettingsStore store;
    store.setText(QStringLiteral("Option1"), SettingsStore::fromBool(true));
    store.setText(QStringLiteral("Combo1"), QStringLiteral("3"));
    // A separate QSettings in INI format reads the stored group. The keys are expected in
    // alphabetical order, and fromBool(true) is expected to be stored as "True".
    QSettings file(configFile(), QSettings::IniFormat);
    file.beginGroup(QStringLiteral("Cindral"));
    QCOMPARE(file.childKeys(), QStringList({"Combo1", "Option1"}));
    QCOMPARE(file.value(QStringLiteral("Option1")).toString(), QStringLiteral("True"));
    QCOMPARE(file.value(QStringLiteral("Combo1")).toString(), QStringLiteral("3"));
}

void TestSettingsStore::toBool_data()
{
    QTest::addColumn<QString>("text");
    // A row with -1 expects a RuntimeError with description "Type mismatch".
    QTest::addColumn<int>("expected"); // 1 true, 0 false, -1 type mismatch
    QTest::newRow("True") << "True" << 1;
    QTest::newRow("false") << "false" << 0;
    QTest::newRow("TRUE") << "TRUE" << 1;
    QTest::newRow("fAlSe") << "fAlSe" << 0;
    QTest::newRow("1") << "1" << 1;
    // Any nonzero number, including -1 and 0.5, is expected to be true; 0 and 0.00 are false,
    // surrounding blanks are accepted, and "1 x" is a mismatch.
    QTest::newRow("-1") << "-1" << 1;
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("fraction") << "0.5" << 1;
    QTest::newRow("zero with decimals") << "0.00" << 0;
    QTest::newRow("blanks around") << " True " << 1;
    QTest::newRow("word") << "maybe" << -1;
    QTest::newRow("yes") << "yes" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("number then word") << "1 x" << -1;
}

void TestSettingsStore::toBool()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    // If no error is raised for a mismatch row, QFAIL ends the test.
    if (expected < 0) {
        try {
            SettingsStore::toBool(text);
            QFAIL("no error raised");
        } catch (const cindral::RuntimeError& error) {
            QCOMPARE(error.description(), QStringLiteral("Type mismatch"));
        }
        return;
    }
    QCOMPARE(SettingsStore::toBool(text), expected == 1);
}

void TestSettingsStore::toInt16_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("error");
    QTest::newRow("3") << "3" << 3 << QString();
    QTest::newRow("-1") << "-1" << -1 << QString();
    // Rounding is half to even: 2.5 gives 2 and 3.5 gives 4.
    QTest::newRow("half to even, down") << "2.5" << 2 << QString();
    QTest::newRow("half to even, up") << "3.5" << 4 << QString();
    // The accepted range is -32768 to 32767; one step beyond either end is expected to raise
    // "Overflow".
    QTest::newRow("largest") << "32767" << 32767 << QString();
    QTest::newRow("smallest") << "-32768" << -32768 << QString();
    QTest::newRow("one too large") << "32768" << 0 << "Overflow";
    QTest::newRow("one too small") << "-32769" << 0 << "Overflow";
    QTest::newRow("word") << "Custom" << 0 << "Type mismatch";
    QTest::newRow("empty") << "" << 0 << "Type mismatch";
    // "True" is valid for toBool but a type mismatch here.
    QTest::newRow("boolean text") << "True" << 0 << "Type mismatch";
}

void TestSettingsStore::toInt16()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    QFETCH(QString, error);
    // A single try block serves both kinds of row: a value with no error expected, or the raised
    // description.
    try {
        const int value = SettingsStore::toInt16(text);
        QVERIFY2(error.isEmpty(), "no error raised");
        QCOMPARE(value, expected);
    } catch (const cindral::RuntimeError& raised) {
        QCOMPARE(raised.description(), error);
    }
}

void TestSettingsStore::listPosition_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("error");
    // Valid positions are -1 to 3, with -1 meaning nothing selected; 4 and -2 raise "Invalid
    // property value", and text that is not a number raises "Type mismatch".
    QTest::newRow("none selected") << "-1" << -1 << QString();
    QTest::newRow("Nothing") << "0" << 0 << QString();
    QTest::newRow("Custom") << "3" << 3 << QString();
    QTest::newRow("past the end") << "4" << 0 << "Invalid property value";
    QTest::newRow("below none") << "-2" << 0 << "Invalid property value";
    QTest::newRow("not a number") << "two" << 0 << "Type mismatch";
}

void TestSettingsStore::listPosition()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    QFETCH(QString, error);
    try {
        const int value = SettingsStore::toListPosition(text);
        QVERIFY2(error.isEmpty(), "no error raised");
        QCOMPARE(value, expected);
    } catch (const cindral::RuntimeError& raised) {
        QCOMPARE(raised.description(), error);
    }
}

// Only settings and conversions are exercised, so no GUI application object is created.
QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
