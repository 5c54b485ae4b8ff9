/*
 * Checks TransformBlock, which turns a byte block and a RemoveChoice into output bytes, against
 * tables of input and expected output. The tables pin each option's replacements, Option3's
 * per-line trailing-comma removal with every line break rewritten as CR LF, and Option4's quote
 * removal. The progress receiver is checked separately: under Option3 it is called once per line
 * as (k, total), and under other options it is never called. The last test covers `where`, which
 * limits Option1 and Option2 replacements to text inside or outside quotes.
 */
#include "TransformBlock.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace cindral;

namespace {

// One table row: a label printed on failure, the choice, the input bytes and the exact bytes
// expected back.
struct Case
{
    const char* name;
    RemoveChoice choice;
    QByteArray in;
    QByteArray out;
};

// Leaves `where` to RemoveChoice's own default; WhereByQuoteState sets it explicitly. A
// replacement of -1, the default, picks nothing, so the input comes back unchanged.
RemoveChoice opt(RemoveOption option, int replacement = -1, QByteArray custom = {})
{
    return {option, replacement, std::move(custom)};
}

} // namespace

TEST(TransformBlock, Table)
{
    using O = RemoveOption;
    // Replacement indexes as the rows use them: 0 removes, 1 puts a comma-space, 2 a semicolon, 3
    // the custom text; -1 and 4 change nothing. For example, Option1 with 1 on "a, b,c" turns each
    // comma into ", ", giving "a,  b, c".
    const Case cases[] = {
        {"commas removed", opt(O::Option1, 0), "a,b,,c", "abc"},
        {"comma-space added also after a comma-space", opt(O::Option1, 1), "a, b,c", "a,  b, c"},
        {"semicolon leaves quotes alone", opt(O::Option1, 2), "\"a,b\",c", "\"a;b\";c"},
        {"custom text", opt(O::Option1, 3, " | "), "a,b", "a | b"},
        {"empty custom removes", opt(O::Option1, 3, ""), "a,b,", "ab"},
        {"custom holding a comma does not cascade", opt(O::Option1, 3, ",,"), "a,b", "a,,b"},
        {"no replacement chosen", opt(O::Option1, -1), "a,b", "a,b"},
        {"replacement out of range", opt(O::Option1, 4), "a,b", "a,b"},
        {"comma-space removed, bare comma kept", opt(O::Option2, 0), "a, b,c", "ab,c"},
        {"comma-space for comma-space", opt(O::Option2, 1), "a, b,  c", "a, b,  c"},
        {"two spaces keep one", opt(O::Option2, 2), "a,  b", "a; b"},
        {"comma before a line break stays", opt(O::Option2, 2), "a,\r\nb,\n", "a,\r\nb,\n"},
        {"custom comma-spaces", opt(O::Option2, 3, "--"), ",, , ", ",----"},
        {"empty custom removes comma-spaces", opt(O::Option2, 3, ""), "a, b", "ab"},
        {"comma at the very end", opt(O::Option2, 0), "a,", "a,"},
        {"trailing commas per line", opt(O::Option3), "a,b,,,\r\n,,,\r\nz", "a,b\r\n\r\nz"},
        {"final line feed kept as CR LF", opt(O::Option3), "a,\n", "a\r\n"},
        {"no line break added", opt(O::Option3), "a,,", "a"},
        {"lone CR is a line break", opt(O::Option3), "a,b\rz", "a,b\r\nz"},
        {"every kind of line break", opt(O::Option3), "a,,\rb,\r\nc,\n,,\r",
         "a\r\nb\r\nc\r\n\r\n"},
        {"CR ends a comma run", opt(O::Option3), "a,\r,\nb", "a\r\n\r\nb"},
        {"CR before CR LF", opt(O::Option3), "a,\r\r\n,\n\r", "a\r\n\r\n\r\n\r\n"},
        {"CR inside a quoted field", opt(O::Option3), "\"x,\ry\",1,\r", "\"x\r\ny\",1\r\n"},
        {"space protects commas", opt(O::Option3), "a, \nb,", "a, \r\nb"},
        {"commas only", opt(O::Option3), ",,,", ""},
        {"CRs only", opt(O::Option3), "\r\r", "\r\n\r\n"},
        {"empty lines", opt(O::Option3), "\n\n", "\r\n\r\n"},
        {"quotes removed, apostrophes kept", opt(O::Option4), "\"it's\",\"x\"", "it's,x"},
        {"no option", opt(O::None, 0), "a,\"b\", c,\r\n", "a,\"b\", c,\r\n"},
        {"bytes above 127 and NUL pass", opt(O::Option1, 0), QByteArray("\xe9,\0,\xff", 5),
         QByteArray("\xe9\0\xff", 3)},
    };
    // Each row runs twice: once on its own input, and once on an empty block, which must come back
    // empty whatever the choice.
    for (const Case& c : cases) {
        // Compared as std::string, which keeps embedded NUL bytes, as in the last row, and prints
        // both sides readably on failure.
        EXPECT_EQ(TransformBlock(c.in, c.choice).toStdString(), c.out.toStdString()) << c.name;
        EXPECT_TRUE(TransformBlock(QByteArray(), c.choice).isEmpty()) << c.name;
    }
}

// The total is the number of line breaks plus one for non-empty input, and 0 for empty input. For
// example, "a\rb\r\nc\n" holds three breaks (CR, CR LF, LF), so it reports 4 lines, and "\r" alone
// reports 2.
TEST(TransformBlock, LineProgressUnderOption3)
{
    const struct { QByteArray in; qint64 lines; } cases[] = {
        {"", 0},          {"\r", 2},           {"a", 1},
        {"a\nb", 2},      {"a\nb\n", 3},       {"a,\r\n,,\r\nz", 3},
        {"a\rb\r\nc\n", 4}, {"\r\r\n\n\r", 5},
    };
    for (const auto& c : cases) {
        // Records every call in order, so both a missing call and an out-of-order call fail the
        // comparison.
        std::vector<std::pair<qint64, qint64>> calls;
        TransformBlock(c.in, {RemoveOption::Option3, -1, {}},
                       [&](qint64 k, qint64 n) { calls.emplace_back(k, n); });
        std::vector<std::pair<qint64, qint64>> expected;
        // The expected sequence is (1, n), (2, n) … (n, n): progress counts up to a total that is
        // known from the first call.
        for (qint64 k = 1; k <= c.lines; ++k)
            expected.emplace_back(k, c.lines);
        EXPECT_EQ(calls, expected) << c.in.toStdString();
    }
}

// Input containing line breaks still must not reach the receiver under Option1, Option2 or
// Option4.
TEST(TransformBlock, ReceiverOnlyUnderOption3)
{
    int calls = 0;
    for (const RemoveOption o : {RemoveOption::Option1, RemoveOption::Option2, RemoveOption::Option4})
        TransformBlock("a,\nb, c\n", {o, 0, {}}, [&](qint64, qint64) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST(TransformBlock, WhereByQuoteState)
{
    using O = RemoveOption;
    using W = Where;
    // Takes the choice by value and returns a copy with `where` set, since opt leaves it unset.
    const auto where = [](RemoveChoice choice, Where w) {
        choice.where = w;
        return choice;
    };
    // Quote state carries across line breaks. A doubled quote inside a quoted field keeps the
    // state inside, and an unterminated quote lasts to the end of the block. Option3 and Option4
    // ignore `where`.
    const Case cases[] = {
        {"thousands separators inside quotes", where(opt(O::Option1, 0), W::InsideQuotes),
         "a,\"1,234.56\",b", "a,\"1234.56\",b"},
        {"delimiters outside quotes", where(opt(O::Option1, 2), W::OutsideQuotes),
         "\"Smith, John\",42,\"x,y\"", "\"Smith, John\";42;\"x,y\""},
        {"comma-spaces inside quotes", where(opt(O::Option2, 0), W::InsideQuotes),
         "\"Smith, John\", 42, \"x, y\"", "\"SmithJohn\", 42, \"xy\""},
        {"comma-spaces outside quotes", where(opt(O::Option2, 2), W::OutsideQuotes),
         "\"Smith, John\", 42,x", "\"Smith, John\";42,x"},
        {"an escaped pair stays inside", where(opt(O::Option2, 0), W::InsideQuotes),
         "\"say \"\"a, b\"\"\", c", "\"say \"\"ab\"\"\", c"},
        {"an escaped pair stays inside, outside kept", where(opt(O::Option1, 2), W::OutsideQuotes),
         "\"say \"\"a,b\"\"\",c", "\"say \"\"a,b\"\"\";c"},
        {"a field over two lines", where(opt(O::Option1, 3, "|"), W::InsideQuotes),
         "x,\"a,\r\nb,c\"\r\n,y", "x,\"a|\r\nb|c\"\r\n,y"},
        {"line breaks do not reset", where(opt(O::Option1, 3, "|"), W::OutsideQuotes),
         "x,\"a,\nb\",c\n\"d,\"", "x|\"a,\nb\"|c\n\"d,\""},
        {"an unterminated quote reaches the end", where(opt(O::Option1, 0), W::InsideQuotes),
         "a,\"b,c\n,d", "a,\"bc\nd"},
        {"unterminated, outside", where(opt(O::Option1, 0), W::OutsideQuotes), "a,\"b,c", "a\"b,c"},
        {"comma-spaces just inside the quotes", where(opt(O::Option2, 3, "+"), W::InsideQuotes),
         "\"a, \", b, \", c\"", "\"a+\", b, \"+c\""},
        {"a comma-space replacement is never rescanned",
         where(opt(O::Option2, 3, "\", "), W::OutsideQuotes), "a, , b", "a\", \", b"},
        {"everywhere is every match", where(opt(O::Option1, 0), W::Everywhere), "\"a,b\",c",
         "\"ab\"c"},
        {"no replacement chosen", where(opt(O::Option1, -1), W::InsideQuotes), "\"a,b\"", "\"a,b\""},
        {"not for trailing commas", where(opt(O::Option3), W::InsideQuotes), "\"a,\",,\n",
         "\"a,\"\r\n"},
        {"not for quotes", where(opt(O::Option4), W::OutsideQuotes), "\"a,\",b", "a,,b"},
    };
    // Compared as QByteArray, so a difference in embedded bytes or length fails.
    for (const Case& c : cases)
        EXPECT_EQ(TransformBlock(c.in, c.choice), c.out) << c.name;
}
