/*
 * Checks the streaming change counter and the changed-line preview against a reference taken from
 * TransformBlock run on the whole text. Each choice and sample text is counted in pieces of many
 * sizes, so every state carried between feed calls is exercised. Separate tests cover 64-byte
 * block edges for trailing commas, UTF-16 and UTF-32 input, a multi-megabyte file, and the
 * preview's markup, cutting and limit. The reference helpers split input and output into lines and
 * pair them by index, so a transformation that added or dropped a line would fail the size check.
 */
#include "ByteKernels.h"
#include "ChangeCount.h"
#include "TestFiles.h"
#include "TestStreams.h"
#include "TransformBlock.h"

#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <random>

using namespace cindral;
using cindral::test::withEachKernelSet;

namespace {

// Builds a RemoveChoice from its four fields with defaults. A replacement of -1 is used below for
// the case where no replacement is chosen.
RemoveChoice choiceOf(RemoveOption option, int replacement = ReplaceNothing,
                      const QByteArray& custom = {}, Where where = Where::Everywhere)
{
    RemoveChoice choice;
    choice.option = option;
    choice.replacement = replacement;
    choice.customText = custom;
    choice.where = where;
    return choice;
}

struct NamedChoice
{
    const char* name;
    RemoveChoice choice;
};

const QList<NamedChoice>& choices()
{
    // Covers each option, each replacement kind, both quote scopes and a multi-character custom
    // text. The list is built once and shared by every test.
    static const QList<NamedChoice> list{
        {"commas removed", choiceOf(RemoveOption::Option1)},
        {"commas to semicolons", choiceOf(RemoveOption::Option1, ReplaceSemiColon)},
        {"commas to comma-spaces", choiceOf(RemoveOption::Option1, ReplaceCommaSpace)},
        {"commas to a custom comma", choiceOf(RemoveOption::Option1, ReplaceCustom, ",")},
        {"commas inside quotes", choiceOf(RemoveOption::Option1, ReplaceSemiColon, {},
                                          Where::InsideQuotes)},
        {"commas outside quotes", choiceOf(RemoveOption::Option1, ReplaceNothing, {},
                                           Where::OutsideQuotes)},
        {"no replacement chosen", choiceOf(RemoveOption::Option1, -1)},
        {"comma-spaces removed", choiceOf(RemoveOption::Option2)},
        {"comma-spaces to comma-spaces", choiceOf(RemoveOption::Option2, ReplaceCommaSpace)},
        {"comma-spaces to a long text", choiceOf(RemoveOption::Option2, ReplaceCustom, " and ")},
        {"comma-spaces outside quotes", choiceOf(RemoveOption::Option2, ReplaceSemiColon, {},
                                                 Where::OutsideQuotes)},
        {"trailing commas", choiceOf(RemoveOption::Option3)},
        {"quotes", choiceOf(RemoveOption::Option4)},
    };
    return list;
}

const QList<QByteArray>& texts()
{
    // Edge cases: empty text, a lone comma, unbalanced quotes, and lone CRs, CR LFs and LFs in
    // every mix, including at the end.
    static const QList<QByteArray> list{
        "",
        ",",
        "no change at all",
        "a,b,,c",
        "a, b,, c ,, ,",
        "\"x, y\",z, w,\"q,\"\r\n\"open, ended",
        "line,\r\nnext,,\nlast,",
        "ok\r\nok\r\n",
        "\r",
        "\r\r\n",
        "a\rb\nc\r\r",
        "a\rb\r\nok\r\nc,\rd\r\n",
        ",\r,\r\n,",
        "\n\n,\n",
        "x\n\r\n,\r\n\"a\",\"b\",,\r\n",
        "a,,\rb,\r\nc,\n,,\r",
        "\"x,\ry\",1\r",
    };
    return list;
}

// A text's lines: the pieces between the separators, each with its separator but the last.
QList<QByteArray> linesOf(const QByteArray& text, QByteArrayView separator)
{
    QList<QByteArray> lines;
    qsizetype from = 0;
    // For "a\nb" this gives "a\n" and "b", and for "a\n" it gives "a\n" and an empty piece. The
    // result always has at least one entry.
    for (qsizetype at; (at = text.indexOf(separator, from)) >= 0; from = at + separator.size())
        lines.append(text.mid(from, at + separator.size() - from));
    lines.append(text.mid(from));
    return lines;
}

// The lines of a text as a choice sees them: under Option3 each line ends in an LF, a CR LF or
// a CR that no LF follows; else in an LF.
QList<QByteArray> inputLines(const QByteArray& text, const RemoveChoice& choice)
{
    if (choice.option != RemoveOption::Option3)
        return linesOf(text, "\n");
    QList<QByteArray> lines;
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        // A CR directly followed by an LF is taken as one break, so "a\r\nb\rc" gives "a\r\n",
        // "b\r" and "c".
        if (text[i] == '\r' && text.mid(i + 1, 1) == "\n")
            ++i;
        lines.append(text.mid(from, i + 1 - from));
        from = i + 1;
    }
    lines.append(text.mid(from));
    return lines;
}

// The numbers (from 1) of the lines the whole-text transformation changes: output lines end in
// LF, under Option3 in CR LF; they pair up one to one with the input's.
QList<qint64> changedLineNumbers(const QByteArray& text, const RemoveChoice& choice,
                                 QList<QByteArray>* outLines = nullptr)
{
    const QByteArray out = TransformBlock(text, choice);
    const QList<QByteArray> before = inputLines(text, choice);
    // Output is split on the separator the transformation writes, while input is split the way the
    // choice reads it, so the line counts line up.
    const QList<QByteArray> after =
        linesOf(out, choice.option == RemoveOption::Option3 ? "\r\n" : "\n");
    EXPECT_EQ(before.size(), after.size()) << text.toStdString();
    QList<qint64> numbers;
    for (qsizetype i = 0; i < before.size() && i < after.size(); ++i) {
        // Lines are matched by position, so the numbers hold only while before and after have the
        // same count.
        if (before[i] != after[i])
            numbers.append(i + 1);
    }
    if (outLines)
        *outLines = after;
    return numbers;
}

// The changes by the whole-text transformation: each match replaced by a marker no text holds,
// then the markers counted; under Option3 the lines that differ.
qint64 referenceCount(const QByteArray& text, const RemoveChoice& choice)
{
    // Under Option3 the count is the number of changed lines, not of matched bytes.
    if (choice.option == RemoveOption::Option3)
        return changedLineNumbers(text, choice).size();
    // Unchanged text counts as zero before any marker is used. This also covers quote-free text
    // under Option4.
    if (TransformBlock(text, choice) == text)
        return 0;
    RemoveChoice marked = choice;
    marked.replacement = ReplaceCustom;
    marked.customText = "\x01";
    // Every quote counts as one change under Option4.
    if (choice.option == RemoveOption::Option4)
        return text.count('"');
    // Each replaced match leaves one 0x01 byte, so with custom text of any length the bytes
    // counted equal the matches.
    return TransformBlock(text, marked).count('\x01');
}

qint64 countInPieces(const QByteArray& text, const RemoveChoice& choice, qsizetype piece,
                     TextEncoding encoding = TextEncoding::Bytes)
{
    ChangeCounter counter(choice, encoding);
    // Feeds consecutive slices, the last one shorter: 10 bytes in pieces of 3 are fed as 3, 3, 3
    // and 1.
    for (qsizetype at = 0; at < text.size(); at += piece)
        counter.feed(text.constData() + at, std::min(piece, text.size() - at));
    return counter.finish();
}


TEST(ChangeCounter, EqualsTheWholeTextTransformationForEveryChunking)
{
    withEachKernelSet([] {
        for (const NamedChoice& c : choices()) {
            for (const QByteArray& text : texts()) {
                const qint64 expected = referenceCount(text, c.choice);
                // Piece sizes run from single bytes to one larger than any text here, so matches
                // are cut at every offset and also seen whole.
                for (const qsizetype piece : {1, 2, 3, 7, 64, 1 << 20}) {
                    EXPECT_EQ(countInPieces(text, c.choice, piece), expected)
                        << c.name << " on \"" << text.toStdString() << "\" in pieces of " << piece;
                }
            }
        }
    });
}

// Trailing commas are counted 64 bytes at a time, each byte judged by the two before it: every
// line end is put across a block's edge and a piece's edge, and runs of commas, CRs and LFs are
// mixed at random over several blocks.
TEST(ChangeCounter, CountsTrailingCommasAcrossBlockAndPieceEdges)
{
    const RemoveChoice trailing = choiceOf(RemoveOption::Option3);
    const QByteArray ends[] = {",\r\n", ",,,,\r\n", "\r\n", "\n", ",\n", "\r\r\n",
                               "\rx\n", ",\rx",     ",\r",  "\r", ","};
    QList<QByteArray> cases;
    for (const QByteArray& end : ends) {
        // With ",\r\n" (3 bytes), at runs from 60 to 65. The ending then starts 4 bytes before
        // index 64 up to just past it, crossing the 64-byte block edge at each offset.
        for (qsizetype at = 64 - end.size() - 1; at <= 65; ++at) {
            const QByteArray text = QByteArray(at, 'x') + end;
            // Each ending is also followed by a complete line and by a line holding a final comma,
            // so state after the edge is checked too.
            cases << text << text + "ok\r\n" << text + "\nok,";
        }
    }
    cases << QByteArray(40, 'a') + QByteArray(100, ',') + "\r\n" + QByteArray(100, ',')
          << QByteArray(63, 'a') + "\r" + QByteArray(64, 'b') + "\r\n"
          << QByteArray(200, '\n') << QByteArray(130, '\r') + '\n';
    // A fixed seed keeps the 200 random texts the same on every run.
    std::mt19937 rng(17);
    for (int i = 0; i < 200; ++i) {
        QByteArray text;
        for (int n = std::uniform_int_distribution<int>(1, 300)(rng); n > 0; --n)
            text += "ab,,\r\r\n\n"[std::uniform_int_distribution<int>(0, 7)(rng)];
        cases << text;
    }
    withEachKernelSet([&] {
        for (const QByteArray& text : cases) {
            const qint64 expected = referenceCount(text, trailing);
            // Pieces of 63, 64 and 65 put the piece edge on, just before and just after each block
            // edge.
            for (const qsizetype piece : {1, 5, 63, 64, 65, 1 << 20}) {
                EXPECT_EQ(countInPieces(text, trailing, piece), expected)
                    << '"' << text.toStdString() << "\" in pieces of " << piece;
            }
        }
    });
}

// The same counts in UTF-16 and UTF-32: counted in code units, a byte of another character is
// never a comma; and under Option3 a CR inside a line is a line break, while a last line without
// one is judged as it is.
TEST(ChangeCounter, CountsCodeUnitsInUtf16AndUtf32)
{
    const QString texts[] = {
        QStringLiteral("\u2C2Ca,b, c\r\n\u012C\"q\",,\nlast,\r"),
        QStringLiteral("a\rb, c\r\nlast"),
        QStringLiteral("\u2C2C,\r\nok\r\nlast,"),
        QStringLiteral("ok\r\nlast\r"),
        QStringLiteral("a,,\rb,\r\nc,\n,,\r"),
    };
    for (const QString& text : texts) {
        struct Form { const char* name; TextEncoding encoding; QByteArray bytes; };
        // The byte order marks are written first, and the counts are expected to match the UTF-8
        // reference, so a mark never counts as a change.
        QByteArray utf16le("\xFF\xFE", 2), utf32be("\x00\x00\xFE\xFF", 4);
        // Every character here is a single QChar, so one QChar is one UTF-16 unit and one UTF-32
        // unit.
        for (const QChar ch : text) {
            char16_t u = ch.unicode();
            utf16le.append(char(u & 0xFF)).append(char(u >> 8));
            utf32be.append('\0').append('\0').append(char(u >> 8)).append(char(u & 0xFF));
        }
        const QByteArray utf8 = text.toUtf8();
        const Form forms[] = {{"UTF-16 LE", TextEncoding::Utf16LE, utf16le},
                              {"UTF-32 BE", TextEncoding::Utf32BE, utf32be}};
        for (const NamedChoice& c : choices()) {
            // Quote-scoped choices are left out of this test.
            if (c.choice.where != Where::Everywhere)
                continue;
            const qint64 expected = referenceCount(utf8, c.choice);
            for (const Form& form : forms) {
                // Pieces of 1, 3 and 5 split the 2-byte and 4-byte units, so a counter must carry
                // partial units between feeds.
                for (const qsizetype piece : {1, 3, 5, 1 << 20})
                    EXPECT_EQ(countInPieces(form.bytes, c.choice, piece, form.encoding), expected)
                        << c.name << " in " << form.name << ", pieces of " << piece << " of "
                        << text.toStdString();
                QList<qint64> previewed;
                for (const ChangedLine& line : ChangedLinesOfText(form.bytes, c.choice, 1000))
                    previewed.append(line.number);
                // Preview line numbers in either encoding must match the lines the UTF-8 reference
                // changes.
                EXPECT_EQ(previewed, changedLineNumbers(utf8, c.choice))
                    << c.name << " in " << form.name << " of " << text.toStdString();
            }
        }
    }
}

TEST(ChangeCounter, CountsAFileAsTheRunReadsIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Larger than a read, with a comma-space and a CR LF across every read boundary.
    QByteArray big;
    // The text repeats the 15-byte line until it reaches 3 MiB, which ends at 3145740 bytes.
    while (big.size() < 3 * (1 << 20))
        big += "field, other,\r\n";
    ASSERT_TRUE(test::writeFile(dir.filePath("big.csv"), big));
    // The NUL byte is what this test expects to make the file count as not text.
    ASSERT_TRUE(test::writeFile(dir.filePath("binary.dat"), QByteArray("a,b\0c", 5)));
    for (const NamedChoice& c : choices()) {
        const FileChanges counted = CountFileChanges(dir.filePath("big.csv"), c.choice);
        EXPECT_EQ(counted.changes, referenceCount(big, c.choice)) << c.name;
        EXPECT_TRUE(counted.error.isEmpty());
    }
    const FileChanges binary = CountFileChanges(dir.filePath("binary.dat"), choices()[0].choice);
    EXPECT_TRUE(binary.notText);
    const FileChanges missing = CountFileChanges(dir.filePath("missing.csv"), choices()[0].choice);
    // A missing file gives the error text rather than a count.
    EXPECT_EQ(missing.error, "File not found");
}

QByteArray shownAsBytes(const QString& shown)
{
    QString text = shown;
    // Preview text shows CR and LF as the two characters backslash-r and backslash-n, so "a,b\\n"
    // becomes "a,b\n" again for comparison with raw lines.
    text.replace(QLatin1String("\\r"), QLatin1String("\r"))
        .replace(QLatin1String("\\n"), QLatin1String("\n"));
    return text.toUtf8();
}

// The preview's lines are the lines the transformation changes, before and after as it has them.
TEST(ChangedLines, AreTheLinesTheTransformationChanges)
{
    for (const NamedChoice& c : choices()) {
        for (const QByteArray& text : texts()) {
            QList<QByteArray> after;
            const QList<qint64> numbers = changedLineNumbers(text, c.choice, &after);
            const QList<QByteArray> before = inputLines(text, c.choice);
            const QList<ChangedLine> lines = ChangedLinesOfText(text, c.choice, 1000);
            QList<qint64> got;
            for (const ChangedLine& line : lines) {
                got.append(line.number);
                // value() returns an empty array for a number out of range, so a wrong number
                // fails the comparison rather than crashing.
                EXPECT_EQ(shownAsBytes(line.before), before.value(line.number - 1))
                    << c.name << " line " << line.number << " of " << text.toStdString();
                EXPECT_EQ(shownAsBytes(line.after), after.value(line.number - 1))
                    << c.name << " line " << line.number << " of " << text.toStdString();
                // A changed line must mark at least one span on one side.
                EXPECT_FALSE(line.beforeSpans.isEmpty() && line.afterSpans.isEmpty());
            }
            EXPECT_EQ(got, numbers) << c.name << " on " << text.toStdString();
        }
    }
}

TEST(ChangedLines, MarkTheChangesAndCutLongLinesAroundThem)
{
    const RemoveChoice semicolons = choiceOf(RemoveOption::Option1, ReplaceSemiColon);
    QList<ChangedLine> lines = ChangedLinesOfText("keep\na,b,c\n", semicolons);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].number, 2);
    EXPECT_EQ(lines[0].before, "a,b,c\\n");
    EXPECT_EQ(lines[0].after, "a;b;c\\n");
    // Spans are start and length pairs in the shown text: the commas of "a,b,c" sit at 1 and 3,
    // and each semicolon replaces its comma in place.
    const QList<QPair<int, int>> spans{{1, 1}, {3, 1}};
    EXPECT_EQ(lines[0].beforeSpans, spans);
    EXPECT_EQ(lines[0].afterSpans, spans);

    const QByteArray longLine = QByteArray(5000, 'x') + ',' + QByteArray(5000, 'y');
    lines = ChangedLinesOfText(longLine, semicolons);
    ASSERT_EQ(lines.size(), 1);
    const QString& before = lines[0].before;
    EXPECT_LT(before.size(), 300);
    // A 10001-byte line is cut to under 300 characters around its one change, with an ellipsis at
    // each cut end.
    EXPECT_TRUE(before.startsWith(u'…') && before.endsWith(u'…')) << before.toStdString();
    ASSERT_EQ(lines[0].beforeSpans.size(), 1);
    // After the cut, the span offsets must still point at the comma and the semicolon in the
    // shortened text.
    EXPECT_EQ(before.mid(lines[0].beforeSpans[0].first, 1), ",");
    EXPECT_EQ(lines[0].after.mid(lines[0].afterSpans[0].first, 1), ";");

    // At most the limit, in order.
    QByteArray many;
    for (int i = 0; i < 80; ++i)
        many += "a,\n";
    // 80 changed lines with a limit of 50 must give the first 50, numbered 1 to 50.
    lines = ChangedLinesOfText(many, semicolons, 50);
    ASSERT_EQ(lines.size(), 50);
    EXPECT_EQ(lines.first().number, 1);
    EXPECT_EQ(lines.last().number, 50);
}

} // namespace
