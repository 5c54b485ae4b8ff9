#include "StreamTransformer.h"
#include "ByteKernels.h"
#include "FileJob.h"
#include "TestChoices.h"
#include "TestStreams.h"
#include "TransformBlock.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace cindral;
using namespace cindral::test;

namespace {

// Feeds `text` in the pieces `cuts` makes, through a small output buffer so that every
// flush path is taken too.
QByteArray streamedFrom(const char* text, qsizetype size, const QList<qsizetype>& cuts,
                        const RemoveChoice& c, qsizetype outCapacity)
{
    StringSink sink;
    OutputBuffer out(sink, outCapacity);
    StreamTransformer transformer(c);
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        transformer.feed(text + from, cut - from, out);
        from = cut;
    }
    transformer.feed(text + from, size - from, out);
    transformer.finish(out);
    return sink.text;
}

QByteArray streamed(const QByteArray& text, const QList<qsizetype>& cuts, const RemoveChoice& c,
                    qsizetype outCapacity = OutputBuffer::MinCapacity)
{
    return streamedFrom(text.constData(), text.size(), cuts, c, outCapacity);
}

// As streamed, through feedInPlace: each piece is copied to `offset` bytes into a vector after
// the room in front that the transformer may write, filled with bytes that must not come out.
QByteArray streamedInPlace(const QByteArray& text, const QList<qsizetype>& cuts,
                           const RemoveChoice& c, qsizetype offset = 0,
                           qsizetype outCapacity = OutputBuffer::MinCapacity)
{
    StringSink sink;
    OutputBuffer out(sink, outCapacity);
    StreamTransformer transformer(c);
    QList<qsizetype> ends = cuts;
    ends.append(text.size());
    qsizetype from = 0;
    for (const qsizetype to : ends) {
        QByteArray storage(StreamTransformer::InPlaceRoom + offset + (to - from) + 64, '"');
        char* data = storage.data() + StreamTransformer::InPlaceRoom + offset;
        std::memcpy(data, text.constData() + from, size_t(to - from));
        transformer.feedInPlace(data, to - from, out);
        from = to;
    }
    transformer.finish(out);
    return sink.text;
}

// Every choice, and a comma-space replacement of two bytes: the one that keeps the length; and
// the choices limited to a quote state.
QList<RemoveChoice> streamChoices()
{
    QList<RemoveChoice> choices = allChoices();
    choices.append({RemoveOption::Option2, ReplaceCustom, "; "});
    choices.append(quotedChoices());
    return choices;
}

QList<RemoveChoice> inPlaceChoices()
{
    QList<RemoveChoice> choices;
    for (const RemoveChoice& choice : streamChoices()) {
        if (StreamTransformer(choice).transformsInPlace())
            choices.append(choice);
    }
    return choices;
}

// Dense stretches of the bytes that matter between runs of plain bytes, so that vector blocks
// without any match, with matches at their first and last byte, and CR LF pairs split between
// two blocks all occur; and runs of commas or comma-spaces, where a replacement's output is
// longest.
QByteArray blockyText(std::mt19937& rng, qsizetype size)
{
    std::uniform_int_distribution<int> kind(0, 4);
    std::uniform_int_distribution<int> length(0, 70);
    QByteArray text;
    while (text.size() < size) {
        switch (kind(rng)) {
        case 0:
            text.append(randomText(rng, length(rng)));
            break;
        case 1:
            text.append(QByteArray(length(rng), 'a'));
            break;
        case 2:
            text.append(QByteArray(length(rng), ','));
            break;
        case 3:
            text.append(QByteArray(", ").repeated(length(rng) / 2));
            break;
        default:
            text.append(QByteArray(", ,,\r\n\"").repeated(length(rng) % 9));
            break;
        }
    }
    text.truncate(size);
    return text;
}

// Lines as Option3 meets them: plain stretches and comma runs of up to 90 bytes (so that runs
// cross 64-byte blocks), a CR now and then inside a run, and CR LF line ends with a share of
// bare line feeds and lone CRs: none, a few, or many.
QByteArray lineText(std::mt19937& rng, qsizetype size, int oddEndsPercent)
{
    static const char plainBytes[] = {'a', ' ', '"'};
    std::uniform_int_distribution<int> plain(0, 2);
    std::uniform_int_distribution<int> length(0, 20);
    std::uniform_int_distribution<int> runLength(0, 90);
    std::uniform_int_distribution<int> percent(0, 99);
    QByteArray text;
    while (text.size() < size) {
        for (int n = length(rng); n > 0; --n)
            text.append(plainBytes[plain(rng)]);
        if (percent(rng) < 40) {
            for (int n = percent(rng) < 20 ? runLength(rng) : length(rng) % 4; n > 0; --n)
                text.append(percent(rng) < 3 ? '\r' : ',');
        }
        if (percent(rng) < 50) {
            const int odd = percent(rng);
            text.append(odd >= oddEndsPercent ? "\r\n" : odd % 2 ? "\n" : "\r");
        }
    }
    text.truncate(size);
    return text;
}


} // namespace

TEST(StreamTransformer, EveryCutOfShortTexts)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        const QByteArray text = randomText(rng, 24);
        for (const RemoveChoice& choice : streamChoices()) {
            const QByteArray whole = TransformBlock(text, choice);
            EXPECT_EQ(streamed(text, {}, choice), whole) << describe(choice);
            for (qsizetype a = 0; a <= text.size(); ++a) {
                for (qsizetype b = a; b <= text.size(); ++b)
                    ASSERT_EQ(streamed(text, {a, b}, choice), whole)
                        << describe(choice) << " cuts " << a << "," << b;
            }
        }
    }
}

TEST(StreamTransformer, RandomChunkings)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 30; ++round) {
        const QByteArray text = randomText(rng, 3000);
        for (const RemoveChoice& choice : streamChoices()) {
            QList<qsizetype> cuts;
            std::uniform_int_distribution<int> step(0, round % 2 ? 9 : 400);
            for (qsizetype at = step(rng); at < text.size(); at += step(rng))
                cuts.append(at);
            std::uniform_int_distribution<int> capacity(OutputBuffer::MinCapacity, 300);
            ASSERT_EQ(streamed(text, cuts, choice, capacity(rng)), TransformBlock(text, choice))
                << describe(choice) << " round " << round;
        }
    }
}

TEST(StreamTransformer, CommaRunsLongerThanAnyBuffer)
{
    // Only the run's length is carried, so a run far longer than a block is kept or dropped
    // whole depending on what follows it.
    const QByteArray commas(3 * ReadBlockSize + 5, ',');
    const RemoveChoice choice{RemoveOption::Option3, -1, {}};
    const QList<qsizetype> cuts{100, ReadBlockSize, 2 * ReadBlockSize + 1};
    EXPECT_EQ(streamed("x" + commas + "y", cuts, choice, 4096), "x" + commas + "y");
    EXPECT_EQ(streamed("x" + commas + "\ny", cuts, choice, 4096), "x\r\ny");
    EXPECT_EQ(streamed("x" + commas + "\ry", cuts, choice, 4096), "x\r\ny");
    EXPECT_EQ(streamed("x" + commas, cuts, choice, 4096), "x");
}

TEST(StreamTransformer, KernelsAgreeAtEveryAlignmentAndCut)
{
    // Long enough for many vector blocks; fed from every offset within a vector and cut
    // everywhere, through an output buffer as large as the file job's.
    withEachKernelSet([] {
        std::mt19937 rng(5);
        for (int round = 0; round < 4; ++round) {
            const QByteArray text = blockyText(rng, 400 + 37 * round);
            for (const RemoveChoice& choice : streamChoices()) {
                const QByteArray whole = TransformBlock(text, choice);
                for (qsizetype offset = 0; offset < 32; ++offset) {
                    const QByteArray shifted = QByteArray(offset, 'x') + text;
                    ASSERT_EQ(streamedFrom(shifted.constData() + offset, text.size(), {}, choice,
                                           JobReadSize),
                              whole)
                        << describe(choice) << " offset " << offset;
                }
                for (qsizetype cut = 0; cut <= text.size(); ++cut)
                    ASSERT_EQ(streamed(text, {cut}, choice, JobReadSize), whole)
                        << describe(choice) << " cut " << cut;
            }
        }
    });
}

TEST(StreamTransformer, KernelsAgreeOnLargeTextsInReadSizedPieces)
{
    withEachKernelSet([] {
        std::mt19937 rng(13);
        const QByteArray text = blockyText(rng, 3 * JobReadSize + 777);
        QList<qsizetype> cuts;
        for (qsizetype at = JobReadSize - 1; at < text.size(); at += JobReadSize)
            cuts.append(at);
        for (const RemoveChoice& choice : streamChoices())
            ASSERT_EQ(streamed(text, cuts, choice, JobReadSize), TransformBlock(text, choice))
                << describe(choice);
    });
}

TEST(StreamTransformer, TrailingCommasAtEveryBlockAlignmentAndCut)
{
    // Both ways of feeding, from every offset within a 64-byte block and cut everywhere, so that
    // CR LF pairs, lone CRs, comma runs and bare line feeds meet every block and piece boundary.
    const RemoveChoice choice{RemoveOption::Option3, -1, {}};
    const QByteArray breaks = QByteArray("a,,\rb,\r\nc,\n,,\r").repeated(40);
    ASSERT_EQ(TransformBlock(breaks, choice), QByteArray("a\r\nb\r\nc\r\n\r\n").repeated(40));
    withEachKernelSet([&] {
        std::mt19937 rng(23);
        QList<QByteArray> texts{breaks};
        for (const int oddEndsPercent : {0, 0, 3, 30})
            texts.append(lineText(rng, 700, oddEndsPercent));
        for (qsizetype t = 0; t < texts.size(); ++t) {
            const QByteArray& text = texts[t];
            const QByteArray whole = TransformBlock(text, choice);
            for (qsizetype offset = 0; offset < 64; ++offset) {
                const QByteArray shifted = QByteArray(offset, 'x') + text;
                ASSERT_EQ(streamedFrom(shifted.constData() + offset, text.size(), {}, choice,
                                       JobReadSize),
                          whole)
                    << "text " << t << " offset " << offset;
                ASSERT_EQ(streamedInPlace(text, {}, choice, offset), whole)
                    << "text " << t << " in place, offset " << offset;
            }
            for (qsizetype cut = 0; cut <= text.size(); ++cut) {
                ASSERT_EQ(streamed(text, {cut}, choice, JobReadSize), whole)
                    << "text " << t << " cut " << cut;
                ASSERT_EQ(streamedInPlace(text, {cut}, choice, cut % 64), whole)
                    << "text " << t << " in place, cut " << cut;
            }
        }
        const QByteArray large = lineText(rng, 3 * JobReadSize + 777, 1);
        QList<qsizetype> cuts;
        for (qsizetype at = JobReadSize - 1; at < large.size(); at += JobReadSize)
            cuts.append(at);
        const QByteArray whole = TransformBlock(large, choice);
        ASSERT_EQ(streamed(large, cuts, choice, JobReadSize), whole);
        ASSERT_EQ(streamedInPlace(large, cuts, choice, 5, JobReadSize), whole) << "in place";
    });
}

TEST(StreamTransformer, QuotedFieldsAtEveryCut)
{
    // Each text is repeated so that vector blocks see it at many alignments, and cut everywhere:
    // the quote state and a comma left at a piece's end are carried to the next piece.
    const QByteArray texts[] = {
        "a,\"1,234.56\",b,\"Smith, John\", 42, \"x, y\"\r\n",
        "\"say \"\"a, b\"\"\",c, \"\"\"\",\"\"\r\n",
        "x,\"a,\r\nb, c\"\r\n,y, z\n",
        "\"q\",\"r, s\", ,, , \", \",\", ",
    };
    const QByteArray unterminated = "a, b,\"c, d,e";
    withEachKernelSet([&] {
        for (const QByteArray& piece : texts) {
            for (const QByteArray& text : {piece.repeated(9), piece.repeated(9) + unterminated}) {
                for (const RemoveChoice& choice : quotedChoices()) {
                    const QByteArray whole = TransformBlock(text, choice);
                    for (qsizetype cut = 0; cut <= text.size(); ++cut) {
                        ASSERT_EQ(streamed(text, {cut}, choice, JobReadSize), whole)
                            << describe(choice) << " cut " << cut;
                        ASSERT_EQ(streamed(text, {cut, std::min(text.size(), cut + 7)}, choice),
                                  whole)
                            << describe(choice) << " cuts " << cut << "+7";
                    }
                    if (StreamTransformer(choice).transformsInPlace()) {
                        for (qsizetype cut = 0; cut <= text.size(); cut += 3)
                            ASSERT_EQ(streamedInPlace(text, {cut}, choice, cut % 32), whole)
                                << describe(choice) << " in place, cut " << cut;
                    }
                }
            }
        }
    });
}

TEST(StreamTransformerInPlace, OnlyWhereTheOutputNeverGrows)
{
    const struct
    {
        RemoveChoice choice;
        bool inPlace;
    } cases[] = {
        {{RemoveOption::Option1, ReplaceNothing, {}}, true},
        {{RemoveOption::Option1, ReplaceSemiColon, {}}, true},
        {{RemoveOption::Option1, ReplaceCustom, "|"}, true},
        {{RemoveOption::Option1, ReplaceCommaSpace, {}}, false},
        {{RemoveOption::Option1, ReplaceCustom, " | "}, false},
        {{RemoveOption::Option2, ReplaceNothing, {}}, true},
        {{RemoveOption::Option2, ReplaceSemiColon, {}}, true},
        {{RemoveOption::Option2, ReplaceCustom, "; "}, true},
        {{RemoveOption::Option2, ReplaceCustom, " | "}, false},
        {{RemoveOption::Option3, -1, {}}, true},
        {{RemoveOption::Option4, -1, {}}, true},
        {{RemoveOption::None, -1, {}}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StreamTransformer(c.choice).transformsInPlace(), c.inPlace) << describe(c.choice);
}

TEST(StreamTransformerInPlace, AgreesAtEveryAlignmentAndCut)
{
    withEachKernelSet([] {
        std::mt19937 rng(17);
        for (int round = 0; round < 4; ++round) {
            const QByteArray text =
                round % 2 ? blockyText(rng, 300 + 41 * round) : randomText(rng, 200 + 13 * round);
            for (const RemoveChoice& choice : inPlaceChoices()) {
                const QByteArray whole = TransformBlock(text, choice);
                for (qsizetype offset = 0; offset < 32; ++offset)
                    ASSERT_EQ(streamedInPlace(text, {}, choice, offset), whole)
                        << describe(choice) << " offset " << offset;
                for (qsizetype a = 0; a <= text.size(); ++a) {
                    const qsizetype b = std::min(text.size(), a + a % 70);
                    ASSERT_EQ(streamedInPlace(text, {a, b}, choice, a % 32), whole)
                        << describe(choice) << " cuts " << a << "," << b;
                }
            }
        }
    });
}

TEST(StreamTransformerInPlace, OutputLongerThanTheRoomAndLongCommaRuns)
{
    // Bare line feeds lengthen the output under Option3 by more than the room in front; a comma
    // run carried from one piece to the next may be longer than the room too.
    const QByteArray bareLines = QByteArray("a,\n\n,\n").repeated(StreamTransformer::InPlaceRoom);
    const QByteArray commas(2 * StreamTransformer::InPlaceRoom, ',');
    const QByteArray texts[] = {bareLines, "x" + commas + "y", "x" + commas + "\r\ny",
                                bareLines + "x" + commas + "y" + bareLines};
    withEachKernelSet([&] {
        for (const QByteArray& text : texts) {
            for (const RemoveChoice& choice : inPlaceChoices()) {
                const QByteArray whole = TransformBlock(text, choice);
                ASSERT_EQ(streamedInPlace(text, {}, choice), whole) << describe(choice);
                for (const qsizetype cut : {qsizetype(1), qsizetype(5), commas.size() / 2,
                                            commas.size() + 1, text.size() - 1}) {
                    ASSERT_EQ(streamedInPlace(text, {cut}, choice, 3, 4096), whole)
                        << describe(choice) << " cut " << cut;
                }
            }
        }
    });
}

TEST(LineCounter, AgreesWithTransformBlock)
{
    withEachKernelSet([] {
        std::mt19937 rng(3);
        for (int round = 0; round < 200; ++round) {
            const QByteArray text =
                round % 2 ? randomText(rng, round % 20) : blockyText(rng, round * 3);
            qint64 lines = 0;
            TransformBlock(text, {RemoveOption::Option3, -1, {}},
                           [&](qint64, qint64 n) { lines = n; });
            LineCounter counter;
            counter.feed(text.constData(), text.size() / 2);
            counter.feed(text.constData() + text.size() / 2, text.size() - text.size() / 2);
            EXPECT_EQ(counter.lineCount(), lines) << text.toStdString();
        }
        // Long enough for the vector loops to sum their counts more than once.
        const struct { QByteArray text; qint64 lines; } longTexts[] = {
            {QByteArray(20000, '\r'), 20001},
            {QByteArray("\r\r\n\n,").repeated(5000), 15001},
        };
        for (const auto& t : longTexts) {
            LineCounter counter;
            counter.feed(t.text.constData(), 7);
            counter.feed(t.text.constData() + 7, t.text.size() - 7);
            EXPECT_EQ(counter.lineCount(), t.lines);
        }
    });
}
