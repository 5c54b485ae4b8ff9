// Throughput of the streaming transformer per option, on CSV-like text held in memory, with the
// kernels this CPU runs (set CINDRAL_PORTABLE=1 for the portable loops, or CINDRAL_KERNELS to the
// name of another set this CPU runs: portable, avx2, avx512).
#include "ByteKernels.h"
#include "ChangeCount.h"
#include "StreamTransformer.h"
#include "TextEncoding.h"

#include <QStringEncoder>

#include <benchmark/benchmark.h>

#include <random>

using namespace cindral;

namespace {

// A sink that throws the output away and only counts it, so a row times the transformer and its
// buffer, not any I/O. It reports success on every write, so no error path is taken.
class NullSink : public ByteSink
{
public:
    bool write(const char* data, qsizetype size) override
    {
        // Keeps the compiler from treating the written data as unused and dropping the work that
        // produced it.
        benchmark::DoNotOptimize(data);
        written += size;
        return true;
    }
    qint64 written = 0;
};

// Builds exactly `size` bytes of CSV-like text: lines of eight fields drawn from seven samples
// (quoted commas, empty fields, comma-spaces, quote marks), each line ending ",,\r\n" so the
// trailing-comma removal has work on every line. The fixed seed 1 makes the same text in every
// run, so rows can be compared across runs.
QByteArray csvText(qsizetype size)
{
    static const char* const fields[] = {"\"Smith, J\"", "42", "", "3.14", "a, b", "x,,", "\"q\""};
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> pick(0, 6);
    QByteArray text;
    text.reserve(size + 64);
    // The loop only stops once the text has passed `size`, so it can run past it by part of a line
    // before truncate cuts it back.
    while (text.size() < size) {
        for (int f = 0; f < 8; ++f) {
            text.append(fields[pick(rng)]);
            text.append(f == 7 ? ",,\r\n" : ",");
        }
    }
    // The cut can fall inside a field or an open quote, so the last line may be partial and
    // unterminated.
    text.truncate(size);
    return text;
}

// Sets portable-only from CINDRAL_PORTABLE first, then, if CINDRAL_KERNELS exactly matches the
// name of a set this CPU runs, hands that set to useKernels. An unset or unknown name leaves the
// choice setPortableOnly made. Each benchmark function calls this, so each row reads the
// environment itself.
void chooseKernels()
{
    kernels::setPortableOnly(qEnvironmentVariableIsSet("CINDRAL_PORTABLE"));
    const QByteArray name = qgetenv("CINDRAL_KERNELS");
    for (const kernels::KernelSet* set : kernels::kernelSetsThisCpuRuns()) {
        if (name == set->name)
            kernels::useKernels(set);
    }
}

void transformText(benchmark::State& state, const QByteArray& text, TextEncoding encoding,
                   const RemoveChoice& choice)
{
    chooseKernels();
    // Feeding in chunks of this size, as a file run does, makes the transformer carry its state
    // across feed calls instead of seeing the whole text at once.
    constexpr qsizetype chunk = 4 * ReadBlockSize; // as the file job reads
    // Sink, buffer and transformer are made fresh in each iteration, so nothing carries over
    // between iterations and their construction is part of the time.
    for (auto _ : state) {
        NullSink sink;
        OutputBuffer out(sink, chunk);
        StreamTransformer transformer(choice, encoding);
        // The last chunk is the remainder, shorter than `chunk` unless the text is an exact
        // multiple of it.
        for (qsizetype at = 0; at < text.size(); at += chunk)
            transformer.feed(text.constData() + at, std::min(chunk, text.size() - at), out);
        // finish comes once, after the last feed, so the end-of-input work is timed too.
        transformer.finish(out);
        benchmark::DoNotOptimize(sink.written);
    }
    // Counts input bytes, not output bytes, so rows that shrink or grow the text stay comparable.
    state.SetBytesProcessed(state.iterations() * text.size());
    // Characters, to compare an encoding's speed with the others'.
    state.SetItemsProcessed(state.iterations() * text.size() / CodeUnitSize(encoding));
}

void transform(benchmark::State& state, RemoveChoice choice)
{
    // 8 << 20 is 8 MiB. Being static, the text is built once and shared by every row of this
    // function.
    static const QByteArray text = csvText(8 << 20);
    transformText(state, text, TextEncoding::Bytes, choice);
}

// The same text as a spreadsheet's "Unicode text" export holds it: UTF-16 LE with its mark.
void transformUtf16(benchmark::State& state, RemoveChoice choice)
{
    // csvText is ASCII, so each character becomes two bytes: 8,388,608 characters plus the mark
    // give 16,777,218 bytes.
    static const QByteArray text =
        QStringEncoder(QStringConverter::Utf16LE).encode(u"\ufeff"_qs + QString::fromUtf8(csvText(8 << 20)));
    transformText(state, text, TextEncoding::Utf16LE, choice);
}

// The line count option 3 takes before a run that shows progress.
void lineCount(benchmark::State& state)
{
    // Unlike the other rows, the whole text goes to the counter in one feed call.
    static const QByteArray text = csvText(8 << 20);
    chooseKernels();
    for (auto _ : state) {
        LineCounter counter;
        counter.feed(text.constData(), text.size());
        benchmark::DoNotOptimize(counter.lineCount());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

// The preview's and the dry run's count of changes, to set beside the transformation's row.
void countChanges(benchmark::State& state, RemoveChoice choice)
{
    static const QByteArray text = csvText(8 << 20);
    chooseKernels();
    constexpr qsizetype chunk = 4 * ReadBlockSize;
    for (auto _ : state) {
        // Fed in the same chunks as transformText, so its row can be set beside the matching
        // transform row.
        ChangeCounter counter(choice);
        for (qsizetype at = 0; at < text.size(); at += chunk)
            counter.feed(text.constData() + at, std::min(chunk, text.size() - at));
        benchmark::DoNotOptimize(counter.finish());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

} // namespace

BENCHMARK(lineCount);
// The second field is the replacement index that the row's name describes; -1 stands where the
// option takes no replacement.
BENCHMARK_CAPTURE(countChanges, commas_semicolon, RemoveChoice{RemoveOption::Option1, 2, {}});
BENCHMARK_CAPTURE(countChanges, comma_spaces_semicolon, RemoveChoice{RemoveOption::Option2, 2, {}});
BENCHMARK_CAPTURE(countChanges, commas_semicolon_outside_quotes,
                  RemoveChoice{RemoveOption::Option1, 2, {}, Where::OutsideQuotes});
BENCHMARK_CAPTURE(countChanges, trailing_commas, RemoveChoice{RemoveOption::Option3, -1, {}});
BENCHMARK_CAPTURE(countChanges, quotes, RemoveChoice{RemoveOption::Option4, -1, {}});
BENCHMARK_CAPTURE(transform, commas_nothing, RemoveChoice{RemoveOption::Option1, 0, {}});
BENCHMARK_CAPTURE(transform, commas_semicolon, RemoveChoice{RemoveOption::Option1, 2, {}});
BENCHMARK_CAPTURE(transform, commas_comma_space, RemoveChoice{RemoveOption::Option1, 1, {}});
BENCHMARK_CAPTURE(transform, commas_custom, RemoveChoice{RemoveOption::Option1, 3, " | "});
BENCHMARK_CAPTURE(transform, comma_spaces_nothing, RemoveChoice{RemoveOption::Option2, 0, {}});
BENCHMARK_CAPTURE(transform, comma_spaces_semicolon, RemoveChoice{RemoveOption::Option2, 2, {}});
BENCHMARK_CAPTURE(transform, comma_spaces_custom, RemoveChoice{RemoveOption::Option2, 3, " | "});
// Limited to quoted fields, or to what lies outside them: bench/run.sh sets each beside the row
// of the same option for every match.
#define WHERE_ROWS(name, option, replacement, custom)                                             \
    BENCHMARK_CAPTURE(transform, name##_inside_quotes,                                         \
                      RemoveChoice{option, replacement, custom, Where::InsideQuotes});         \
    BENCHMARK_CAPTURE(transform, name##_outside_quotes,                                        \
                      RemoveChoice{option, replacement, custom, Where::OutsideQuotes})
// Each use adds two rows, NAME_inside_quotes and NAME_outside_quotes, with the same option and
// replacement.
WHERE_ROWS(commas_nothing, RemoveOption::Option1, 0, {});
WHERE_ROWS(commas_semicolon, RemoveOption::Option1, 2, {});
WHERE_ROWS(commas_custom, RemoveOption::Option1, 3, " | ");
WHERE_ROWS(comma_spaces_nothing, RemoveOption::Option2, 0, {});
WHERE_ROWS(comma_spaces_semicolon, RemoveOption::Option2, 2, {});
WHERE_ROWS(comma_spaces_custom, RemoveOption::Option2, 3, " | ");
BENCHMARK_CAPTURE(transform, trailing_commas, RemoveChoice{RemoveOption::Option3, -1, {}});
BENCHMARK_CAPTURE(transform, quotes, RemoveChoice{RemoveOption::Option4, -1, {}});
// A pass under RemoveOption::None, the row the others can be set against.
BENCHMARK_CAPTURE(transform, none, RemoveChoice{RemoveOption::None, -1, {}});
BENCHMARK_CAPTURE(transformUtf16, commas_nothing, RemoveChoice{RemoveOption::Option1, 0, {}});
BENCHMARK_CAPTURE(transformUtf16, commas_custom, RemoveChoice{RemoveOption::Option1, 3, " | "});
BENCHMARK_CAPTURE(transformUtf16, comma_spaces_semicolon, RemoveChoice{RemoveOption::Option2, 2, {}});
BENCHMARK_CAPTURE(transformUtf16, commas_nothing_inside_quotes,
                  RemoveChoice{RemoveOption::Option1, 0, {}, Where::InsideQuotes});
BENCHMARK_CAPTURE(transformUtf16, comma_spaces_semicolon_outside_quotes,
                  RemoveChoice{RemoveOption::Option2, 2, {}, Where::OutsideQuotes});
BENCHMARK_CAPTURE(transformUtf16, trailing_commas, RemoveChoice{RemoveOption::Option3, -1, {}});
BENCHMARK_CAPTURE(transformUtf16, quotes, RemoveChoice{RemoveOption::Option4, -1, {}});

// Supplies main, which parses the library's own flags (such as --benchmark_filter) and runs the
// registered rows.
BENCHMARK_MAIN();
