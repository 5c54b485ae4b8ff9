#include "StreamTransformer.h"
#include "TestChoices.h"
#include "TestEncodings.h"
#include "TestStreams.h"
#include "TransformBlock.h"

#include <QStringDecoder>

#include <gtest/gtest.h>

using namespace cindral;
using namespace cindral::test;

namespace {

const RemoveChoice trailingCommas{RemoveOption::Option3, -1, {}};

// Every choice, also those that take commas only inside or only outside quoted fields.
QList<RemoveChoice> everyChoice()
{
    return allChoices() + quotedChoices();
}

struct Streamed
{
    QByteArray text;
    qint64 lines = 0;   // as the file job takes them from the transformer under Option3
    qint64 counted = 0; // by a LineCounter fed the same pieces
    bool wholeUnits = true;
};

Streamed streamed(const QByteArray& text, TextEncoding encoding, const QList<qsizetype>& cuts,
                  const RemoveChoice& choice, qsizetype outCapacity = OutputBuffer::MinCapacity)
{
    StringSink sink;
    OutputBuffer out(sink, outCapacity);
    StreamTransformer transformer(choice, encoding);
    LineCounter counter(encoding);
    QList<qsizetype> ends = cuts;
    ends.append(text.size());
    qsizetype from = 0;
    for (const qsizetype to : ends) {
        transformer.feed(text.constData() + from, to - from, out);
        counter.feed(text.constData() + from, to - from);
        from = to;
    }
    transformer.finish(out);
    Streamed s;
    s.text = sink.text;
    s.lines = transformer.sawText() ? transformer.lineFeeds() + 1 : 0;
    s.counted = counter.lineCount();
    s.wholeUnits = transformer.wholeCodeUnits();
    return s;
}

qint64 linesOf(const QByteArray& text)
{
    qint64 lines = 0;
    TransformText(text, trailingCommas, [&](qint64, qint64 n) { lines = n; });
    return lines;
}

// A text as a file holds it: a byte-order mark first. U+0000 right after the mark would make a
// UTF-16 LE text read as UTF-32 LE.
QString marked(QString text)
{
    if (text.startsWith(QChar(0)))
        text[0] = QLatin1Char('a');
    return QChar(0xfeff) + text;
}

// Keeps a mark at the start, as the transformation does.
QString fromUtf8(const QByteArray& text)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(text);
}

QString describe(const QString& text)
{
    QString out;
    for (const char32_t c : text.toUcs4())
        out += QStringLiteral("U+%1 ").arg(quint32(c), 4, 16, QLatin1Char('0'));
    return out;
}

} // namespace

// Every option gives the text it gives for the same file in UTF-8, with the same line progress:
// also where a character's code units hold the bytes of a comma, a comma-space, a quotation mark
// or a CR LF pair.
TEST(CodeUnitTransformation, SameTextAsTheUtf8Form)
{
    QList<QString> texts = {
        QString(),
        u"name,city\r\nMüller,Köln\r\n"_qs,
        u"a,b,,,\r\n,,,\r\nz"_qs,
        u"a, b,c ,  \"d\", \"e,f\"\n,\r,\n\n"_qs,
        u"\"1,234\", \"x, \"\"y\"\", z\"\r\n\"open, field\n, still\", out, ,"_qs,
        u"\u2c2c,\u2c2c\u2c20, \u2c20\u2022\"\u2200"_qs,
        u"x\u0a0d\u0d0a,\u0a2c,\r\n\u0a0d,,"_qs,
        u"\U0001f600,\U0001f600, \U0010002c,\U0010002c\r"_qs,
        u"\r\r\r"_qs,
        u"a,,\rb,\r\nc,\n,,\r"_qs,
        u"\"x,\ry\",1,\r\r\n"_qs,
        u",,,"_qs,
    };
    std::mt19937 rng(3);
    for (int i = 0; i < 40; ++i)
        texts.append(randomUnicodeText(rng, 1 + 3 * i));
    using Calls = QList<std::pair<qint64, qint64>>;
    for (const QString& text : texts) {
        const QString file = marked(text);
        for (const RemoveChoice& choice : everyChoice()) {
            Calls utf8Calls;
            const QByteArray utf8 = TransformBlock(file.toUtf8(), choice, [&](qint64 k, qint64 n) {
                utf8Calls.append({k, n});
            });
            for (const TextEncoding encoding : unitEncodings) {
                Calls calls;
                const QByteArray result =
                    TransformText(encoded(file, encoding), choice, [&](qint64 k, qint64 n) {
                        calls.append({k, n});
                    });
                ASSERT_EQ(result, encoded(fromUtf8(utf8), encoding))
                    << nameOf(encoding) << " " << describe(choice) << " "
                    << describe(file).toStdString();
                ASSERT_EQ(calls, utf8Calls) << nameOf(encoding) << " " << describe(choice);
            }
        }
    }
}

// Pieces cut anywhere, within a code unit or between the units of a CR LF pair, give the whole
// text's result and line count. A text that ends short of a whole unit says so; its last bytes
// pass unchanged.
TEST(CodeUnitTransformation, StreamedEqualsWholeTextAtEveryCut)
{
    std::mt19937 rng(17);
    for (const TextEncoding encoding : unitEncodings) {
        for (int round = 0; round < 6; ++round) {
            const int tail = round % CodeUnitSize(encoding);
            const QByteArray text =
                encoded(marked(randomUnicodeText(rng, 6)), encoding) + QByteArray(tail, '\x2c');
            const qint64 lines = linesOf(text);
            for (const RemoveChoice& choice : everyChoice()) {
                const QByteArray whole = TransformText(text, choice);
                for (qsizetype a = 0; a <= text.size(); ++a) {
                    for (qsizetype b = a; b <= text.size(); ++b) {
                        const Streamed s = streamed(text, encoding, {a, b}, choice);
                        ASSERT_EQ(s.text, whole) << nameOf(encoding) << " " << describe(choice)
                                                 << " cuts " << a << "," << b;
                        ASSERT_EQ(s.wholeUnits, tail == 0);
                        ASSERT_EQ(s.counted, lines)
                            << nameOf(encoding) << " cuts " << a << "," << b;
                        if (choice.option == RemoveOption::Option3) {
                            ASSERT_EQ(s.lines, lines)
                                << nameOf(encoding) << " cuts " << a << "," << b;
                        }
                    }
                }
            }
        }
    }
}

// Through output buffers of a few hundred bytes, also with replacements longer than the buffer.
TEST(CodeUnitTransformation, RandomChunkingsOfLongerTexts)
{
    QList<RemoveChoice> choices = everyChoice();
    for (const RemoveOption option : {RemoveOption::Option1, RemoveOption::Option2}) {
        for (const Where where : {Where::Everywhere, Where::InsideQuotes, Where::OutsideQuotes})
            choices.append({option, ReplaceCustom, QByteArray(200, ';') + ", ", where});
    }
    std::mt19937 rng(29);
    for (const TextEncoding encoding : unitEncodings) {
        for (int round = 0; round < 6; ++round) {
            const QByteArray text = encoded(marked(randomUnicodeText(rng, 2000)), encoding);
            const qint64 lines = linesOf(text);
            for (const RemoveChoice& choice : choices) {
                QList<qsizetype> cuts;
                std::uniform_int_distribution<int> step(0, round % 2 ? 9 : 400);
                for (qsizetype at = step(rng); at < text.size(); at += step(rng))
                    cuts.append(at);
                std::uniform_int_distribution<int> capacity(OutputBuffer::MinCapacity, 300);
                const Streamed s = streamed(text, encoding, cuts, choice, capacity(rng));
                ASSERT_EQ(s.text, TransformText(text, choice))
                    << nameOf(encoding) << " " << describe(choice) << " round " << round;
                ASSERT_EQ(s.counted, lines);
                if (choice.option == RemoveOption::Option3) {
                    ASSERT_EQ(s.lines, lines);
                }
            }
        }
    }
}

// Each kind of line break under Option3, in every encoding and with every kernel set, with the
// pieces cut anywhere: within a unit, and between the CR and the LF of a CR LF.
TEST(CodeUnitTransformation, EveryKindOfLineBreakAtEveryCut)
{
    const QString text = u"a,,\rb,\r\nc,\n,,\r"_qs;
    const QString result = u"a\r\nb\r\nc\r\n\r\n"_qs;
    const qint64 lines = 5;
    withEachKernelSet([&] {
        for (const TextEncoding encoding :
             {TextEncoding::Bytes, TextEncoding::Utf16LE, TextEncoding::Utf16BE,
              TextEncoding::Utf32LE, TextEncoding::Utf32BE}) {
            const QString file = encoding == TextEncoding::Bytes ? text : marked(text);
            const QByteArray bytes = encoded(file, encoding);
            const QByteArray expected =
                encoded(encoding == TextEncoding::Bytes ? result : marked(result), encoding);
            ASSERT_EQ(TransformText(bytes, trailingCommas), expected) << nameOf(encoding);
            for (qsizetype a = 0; a <= bytes.size(); ++a) {
                for (qsizetype b = a; b <= bytes.size(); ++b) {
                    const Streamed s = streamed(bytes, encoding, {a, b}, trailingCommas);
                    ASSERT_EQ(s.text, expected) << nameOf(encoding) << " cuts " << a << "," << b;
                    ASSERT_EQ(s.lines, lines) << nameOf(encoding) << " cuts " << a << "," << b;
                    ASSERT_EQ(s.counted, lines) << nameOf(encoding) << " cuts " << a << "," << b;
                }
            }
        }
    });
}

// Commas held back for longer than any buffer, as a count, in every encoding.
TEST(CodeUnitTransformation, CommaRunsLongerThanAnyBuffer)
{
    const QString commas(3 * ReadBlockSize + 5, QLatin1Char(','));
    for (const TextEncoding encoding : unitEncodings) {
        const qsizetype unit = CodeUnitSize(encoding);
        const QList<qsizetype> cuts{100 * unit + 1, ReadBlockSize * unit - 1,
                                    2 * ReadBlockSize * unit + 3};
        const struct
        {
            QString text;
            QString result;
        } cases[] = {
            {marked("x" + commas + "y"), marked("x" + commas + "y")},
            {marked("x" + commas + "\r\ny"), marked("x\r\ny")},
            {marked("x" + commas + "\ry"), marked("x\r\ny")},
            {marked("x" + commas), marked("x")},
        };
        for (const auto& c : cases) {
            EXPECT_EQ(
                streamed(encoded(c.text, encoding), encoding, cuts, trailingCommas, 4096).text,
                encoded(c.result, encoding))
                << nameOf(encoding);
        }
    }
}
