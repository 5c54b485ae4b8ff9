#include "StreamTransformer.h"
#include "TestChoices.h"
#include "TransformBlock.h"

#include <gtest/gtest.h>

using namespace cindral;
using namespace cindral::test;

namespace {

class StringSink : public ByteSink
{
public:
    bool write(const char* data, qsizetype size) override
    {
        text.append(data, size);
        return true;
    }
    QByteArray text;
};

// Feeds `text` in the pieces `cuts` makes, through a small output buffer so that every
// flush path is taken too.
QByteArray streamed(const QByteArray& text, const QList<qsizetype>& cuts, const RemoveChoice& c,
                    qsizetype outCapacity = OutputBuffer::MinCapacity)
{
    StringSink sink;
    OutputBuffer out(sink, outCapacity);
    StreamTransformer transformer(c);
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        transformer.feed(text.constData() + from, cut - from, out);
        from = cut;
    }
    transformer.feed(text.constData() + from, text.size() - from, out);
    transformer.finish(out);
    return sink.text;
}

} // namespace

TEST(StreamTransformer, EveryCutOfShortTexts)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        const QByteArray text = randomText(rng, 24);
        for (const RemoveChoice& choice : allChoices()) {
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
        for (const RemoveChoice& choice : allChoices()) {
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
    EXPECT_EQ(streamed("x" + commas, cuts, choice, 4096), "x");
}

TEST(LineCounter, AgreesWithTransformBlock)
{
    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        const QByteArray text = randomText(rng, round % 20);
        qint64 lines = 0;
        TransformBlock(text, {RemoveOption::Option3, -1, {}}, [&](qint64, qint64 n) { lines = n; });
        LineCounter counter;
        counter.feed(text.constData(), text.size() / 2);
        counter.feed(text.constData() + text.size() / 2, text.size() - text.size() / 2);
        EXPECT_EQ(counter.lineCount(), lines) << text.toStdString();
    }
}
