/*
 * Pins the byte scrambling used for stored sample paths and the snapshot record built on it.
 * Scrambling adds the key byte by byte, cycling the key. A sum above 255 is reduced by 255, so the
 * values stay in 1..255 and a zero input is read back as 255. A snapshot joins the paths with '|'
 * and scrambles the UTF-8 bytes into one character per byte. The last test writes such a record
 * through an INI QSettings file and reads it back byte for byte.
 */
#include "SampleFiles.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cindral;

namespace {

// Builds the 255 bytes 1..255 in order. Zero is left out because it does not round trip.
QByteArray everyCodeFrom1To255()
{
    QByteArray all;
    for (int c = 1; c <= 255; ++c)
        all.append(static_cast<char>(c));
    return all;
}

} // namespace

TEST(SampleFiles, ScrambleRoundTripsEveryCodeFrom1To255)
{
    const QByteArray plain = everyCodeFrom1To255();
    // Every key offset meets every byte value once the text is repeated over the key length.
    const QByteArray text = plain.repeated(8);
    const QByteArray scrambled = ScrambleText(text, SampleKey);
    EXPECT_EQ(scrambled.size(), text.size());
    EXPECT_NE(scrambled, text);
    // No output byte may be zero, because the sum wraps by 255 and not by 256.
    EXPECT_FALSE(scrambled.contains('\0'));
    EXPECT_EQ(UnscrambleText(scrambled, SampleKey), text);
}

TEST(SampleFiles, ScrambleKnownValuesAndWrap)
{
    const struct { const char* name; QByteArray text; QByteArray key; QByteArray scrambled; } cases[] = {
        {"plain sum", "A", "l", QByteArray(1, char(0x41 + 0x6c))},
        {"wrap subtracts 255, not 256", QByteArray(1, char(200)), "l", QByteArray(1, char(200 + 0x6c - 255))},
        {"255 plus 255", QByteArray(1, char(255)), QByteArray(1, char(255)), QByteArray(1, char(255))},
        {"key cycles", "aaa", "ab", QByteArray() + char(0x61 + 0x61) + char(0x61 + 0x62) + char(0x61 + 0x61)},
        {"empty text", "", "lanthorn", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScrambleText(c.text, c.key).toHex(), c.scrambled.toHex()) << c.name;
        EXPECT_EQ(UnscrambleText(c.scrambled, c.key).toHex(), c.text.toHex()) << c.name;
    }
}

TEST(SampleFiles, CodeZeroComesBackAs255)
{
    const QByteArray zeros(16, '\0');
    const QByteArray back = UnscrambleText(ScrambleText(zeros, SampleKey), SampleKey);
    // 0 + k scrambles to k, and unscrambling k with key k lands on 255 rather than 0, because 0
    // and 255 are one value under the 255 wrap.
    EXPECT_EQ(back.toHex(), QByteArray(16, char(255)).toHex());
}

TEST(SampleFiles, SnapshotRoundTripsPaths)
{
    const QStringList paths = {
        QStringLiteral("/opt/cindral/Samples/sales.csv"),
        QStringLiteral("/home/zoë/Übersicht, 2024/contacts.csv"),
        QStringLiteral("/tmp/") + QString(40000, QLatin1Char('x')) + QStringLiteral(".txt"),
    };
    const QString stored = SampleSnapshot(paths);
    const QByteArray plain = paths.join(QLatin1Char('|')).toUtf8();
    EXPECT_EQ(stored.size(), plain.size()); // one character per UTF-8 byte, no length limit
    for (const QChar ch : stored)
        ASSERT_TRUE(ch.unicode() >= 1 && ch.unicode() <= 255) << int(ch.unicode());
    EXPECT_EQ(SamplePathsFromSnapshot(stored).join(QLatin1Char('\n')).toStdString(),
              paths.join(QLatin1Char('\n')).toStdString());
}

TEST(SampleFiles, NoPathsGiveTheEmptyRecord)
{
    // No paths give an empty record, and an empty record gives no paths, not a list holding one
    // empty string.
    EXPECT_EQ(SampleSnapshot({}), QString());
    EXPECT_TRUE(SamplePathsFromSnapshot(QString()).isEmpty());
    EXPECT_EQ(SamplePathsFromSnapshot(SampleSnapshot({QStringLiteral("/a")})), QStringList{QStringLiteral("/a")})
        << "one path, no separator";
}

TEST(SampleFiles, StoredRecordSurvivesSettingsExactly)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString file = tmp.filePath(QStringLiteral("Cindral.conf"));
    // Control characters, '|' neighbours, '=' and ';' and high codes all occur in this record.
    const QStringList paths = {QStringLiteral("/a b/=;\"x\".csv"), QStringLiteral("/ü/\t|")};
    // Appending every scrambled code to the snapshot makes sure each byte value the record can
    // hold goes through the INI escaping.
    const QString stored = SampleSnapshot(paths) + QString::fromLatin1(ScrambleText(everyCodeFrom1To255(), SampleKey));
    {
        QSettings settings(file, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Cindral"));
        settings.setValue(QStringLiteral("Snapshot"), stored);
        settings.endGroup();
        settings.sync();
        ASSERT_EQ(settings.status(), QSettings::NoError);
    }
    QSettings settings(file, QSettings::IniFormat);
    const QString back = settings.value(QStringLiteral("Cindral/Snapshot")).toString();
    // The comparison is made on Latin-1 hex, so a changed control character or high code shows as
    // a visible difference.
    EXPECT_EQ(back.toLatin1().toHex(), stored.toLatin1().toHex());
}
