#pragma once

#include <QList>
#include <QtGlobal>

// The inner loops of the streaming transformer, in a portable form and, where the CPU has them,
// with AVX2 or AVX-512: one file per instruction set beside this one (PortableKernels.cpp,
// Avx2Kernels.cpp, Avx512Kernels.cpp), KernelDispatch.cpp choosing among them. Every kernel writes
// its output from `o` on and returns the end of what it wrote; it may store up to Slack bytes past
// that end, so the room reserved must include them.
namespace cindral::kernels {

constexpr qsizetype Slack = 64;
// Replacements up to this size are stored with one vector store; longer ones take the
// portable loops.
constexpr qsizetype MaxVectorReplacement = 32;
// removeByte, replaceByte and replaceCommaSpaces with a replacement of at most 2 bytes may
// transform a text in place when the output starts at least this far before the input: their
// output never catches up, and no store reaches a byte not yet read.
constexpr qsizetype InPlaceLag = 128;

struct TrailingState
{
    char* o;           // where the next byte goes
    char* lineEnd;     // just after the last byte of the current line that is not a comma
    qint64 lineBreaks; // CR LF written
    bool afterCr;      // the last byte read is a CR, its CR LF written: an LF next belongs to it
};

// Line breaks under Option3 (LF, CR LF, or a CR that no LF follows), counted as a stream.
struct LineBreaks
{
    qint64 count = 0;
    bool afterCr = false; // the last byte read is a CR
};

// The quote state of a text: each double quotation mark toggles it, so that a comma's state says
// whether it stands inside a quoted field. Kernels that take only the commas of one state carry
// it from one piece of text to the next.
struct QuoteState
{
    bool inside = false;     // after the bytes read so far
    bool takeInside = false; // take the commas inside quoted fields; else those outside
};

// The lines trailing commas change, counted as a stream: a line changes when it ends in a comma,
// in a CR that no LF follows or in an LF that no CR precedes. Each line is judged at the byte
// after its CR or at its LF, by the two bytes before it, carried from piece to piece.
struct LineChanges
{
    qint64 changed = 0; // lines judged so far that change
    quint64 cr = 0;     // 1 when the last byte read is a CR
    quint64 commas = 0; // bit 0: the byte before the last is a comma; bit 1: the last one is
    // The count with the text's end judged too: a last CR is a lone one, a last comma trails.
    qint64 total() const { return changed + qint64(cr | commas >> 1); }
};

struct KernelSet
{
    const char* name;
    // Copies [p, end) without the byte c.
    char* (*removeByte)(const char* p, const char* end, char* o, char c);
    // Copies [p, end) with every c turned into r.
    char* (*replaceByte)(const char* p, const char* end, char* o, char c, char r);
    // Copies [p, end) with every c turned into rep (any size).
    char* (*expandByte)(const char* p, const char* end, char* o, char c, const char* rep,
                        qsizetype repSize);
    // Copies [p, last) with every comma-space turned into rep; the byte at `last` is read as the
    // space of a comma just before it. Returns where the input was left: `last`, or `last + 1`
    // when that byte was taken as such a space.
    const char* (*replaceCommaSpaces)(const char* p, const char* last, char** o, const char* rep,
                                      qsizetype repSize);
    // Trailing commas: writes each line break (LF, CR LF, or a CR that no LF follows) as CR LF,
    // with the commas before it taken back. Commas after the last byte that is not a comma stay
    // written, between state.lineEnd and state.o.
    void (*trailingCommas)(const char* p, const char* end, TrailingState& state);
    // The same over the text itself, with state.o at least InPlaceLag bytes before p. A line feed
    // without a CR or a lone CR lengthens the output, so it stops where the output would come
    // closer than that, and returns where it stopped (end when it did not).
    const char* (*trailingCommasInPlace)(const char* p, const char* end, TrailingState& state);
    // Reads [p, end) into the count of line breaks.
    void (*countLineBreaks)(const char* p, const char* end, LineBreaks& state);
    // Reads [p, end) into the count of lines trailing commas change.
    void (*countChangedLines)(const char* p, const char* end, LineChanges& state);
    // As expandByte for commas, and removeByte or replaceByte for a replacement of 0 or 1 byte,
    // taking only the commas of the state q.takeInside asks for.
    char* (*replaceQuotedCommas)(const char* p, const char* end, char* o, const char* rep,
                                 qsizetype repSize, QuoteState& q);
    // As replaceCommaSpaces, taking only the comma-spaces whose comma is of that state.
    const char* (*replaceQuotedCommaSpaces)(const char* p, const char* last, char** o,
                                            const char* rep, qsizetype repSize, QuoteState& q);
};

// The portable loops, and the best set this CPU runs (the portable one unless it has AVX2;
// AVX2 with byte compression by AVX-512 where it has that too).
const KernelSet& portableKernels();
const KernelSet& fastestKernels();
// Every set this CPU runs, from the portable one to the fastest, for tests.
QList<const KernelSet*> kernelSetsThisCpuRuns();
// The set new transformers use: the fastest, unless tests or benchmarks choose another.
const KernelSet& activeKernels();
void useKernels(const KernelSet* set); // null: the fastest
void setPortableOnly(bool portableOnly);

} // namespace cindral::kernels
