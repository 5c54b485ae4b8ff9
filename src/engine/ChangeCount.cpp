#include "ChangeCount.h"

#include "ByteKernels.h"
#include "CodeUnitTransformer.h"
#include "FileJob.h"
#include "PlatformFile.h"
#include "StreamTransformer.h"
#include "TransformBlock.h"

#include <QtEndian>

#include <algorithm>
#include <string>

namespace cindral {

namespace {

// What Option1, Option2 and Option4 look for, in units; empty when the choice changes nothing
// (no option, no replacement chosen, or a replacement equal to what it replaces).
std::u32string searchedText(const RemoveChoice& choice)
{
    QByteArray replacement;
    switch (choice.option) {
    case RemoveOption::Option1:
        if (ChangingReplacementText(choice, &replacement))
            return U",";
        break;
    case RemoveOption::Option2:
        if (ChangingReplacementText(choice, &replacement))
            return U", ";
        break;
    case RemoveOption::Option4:
        return U"\"";
    default:
        break;
    }
    return {};
}

char32_t unitAt(const char* p, TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf16LE: return qFromLittleEndian<quint16>(p);
    case TextEncoding::Utf16BE: return qFromBigEndian<quint16>(p);
    case TextEncoding::Utf32LE: return qFromLittleEndian<quint32>(p);
    case TextEncoding::Utf32BE: return qFromBigEndian<quint32>(p);
    case TextEncoding::Bytes: break;
    }
    return uchar(*p);
}

} // namespace

class ChangeCounter::Sink : public ByteSink
{
public:
    bool write(const char*, qsizetype size) override
    {
        written += size;
        return true;
    }
    qint64 written = 0;
};

ChangeCounter::ChangeCounter(const RemoveChoice& choice, TextEncoding encoding)
    : m_kernels(&kernels::activeKernels()), m_encoding(encoding)
{
    if (choice.option == RemoveOption::Option3) {
        m_mode = Mode::Lines;
        m_lines = std::make_unique<kernels::LineChanges>();
        return;
    }
    const std::u32string searched = searchedText(choice);
    if (searched.empty())
        return;
    // The matches do not depend on what replaces them: removed, each one shrinks the text by
    // its own size, and the transformation finds them exactly as the run does.
    RemoveChoice removal = choice;
    removal.replacement = ReplaceNothing;
    removal.customText.clear();
    m_mode = Mode::Matches;
    m_sink = std::make_unique<Sink>();
    m_removal = std::make_unique<StreamTransformer>(removal, encoding);
    m_out = std::make_unique<OutputBuffer>(*m_sink, JobReadSize);
    m_matchBytes = qint64(searched.size()) * CodeUnitSize(encoding);
}

ChangeCounter::~ChangeCounter() = default;

void ChangeCounter::feed(const char* data, qsizetype size)
{
    if (m_mode == Mode::Matches) {
        m_removal->feed(data, size, *m_out);
        m_in += size;
        return;
    }
    if (m_mode != Mode::Lines)
        return;
    if (m_encoding != TextEncoding::Bytes) {
        const int unitSize = CodeUnitSize(m_encoding);
        for (const char* p = data; p < data + size; ++p) {
            m_unit[m_unitBytes++] = *p;
            if (m_unitBytes == unitSize) {
                m_unitBytes = 0;
                feedLineUnit(unitAt(m_unit, m_encoding));
            }
        }
        return;
    }
    m_kernels->countChangedLines(data, data + size, *m_lines);
}

void ChangeCounter::feedLineUnit(char32_t unit)
{
    // A line is judged at its LF, or at the unit after its CR: it stays as it is only when it
    // ends in a CR LF and not in a comma.
    if (m_afterCr) {
        m_afterCr = false;
        if (unit == U'\n') {
            m_changedLines += m_commaLast;
            m_commaLast = false;
            return;
        }
        ++m_changedLines;
        m_commaLast = false;
    }
    if (unit == U'\r') {
        m_afterCr = true;
    } else if (unit == U'\n') {
        ++m_changedLines;
        m_commaLast = false;
    } else {
        m_commaLast = unit == U',';
    }
}

qint64 ChangeCounter::finish()
{
    switch (m_mode) {
    case Mode::Matches: {
        m_removal->finish(*m_out);
        return (m_in - m_sink->written) / m_matchBytes;
    }
    case Mode::Lines:
        if (m_encoding == TextEncoding::Bytes)
            return m_lines->total();
        // The text's end: after a CR, a lone one; else a last line ending in a comma.
        return m_changedLines + (m_afterCr || m_commaLast);
    case Mode::None:
        break;
    }
    return 0;
}

namespace {

// Opens a file as the run reads it: binary files are not text, and the first piece tells the
// encoding. Returns the first piece's size, or -1 when the file is not to be read further.
qint64 openText(platform::InputFile& in, const QString& path, char* buffer, TextEncoding* encoding,
                FileChanges* result)
{
    if (!in.open(path)) {
        result->error = in.errorString();
        return -1;
    }
    const qint64 first = in.read(buffer, JobReadSize);
    if (first < 0) {
        result->error = in.errorString();
        return -1;
    }
    if (LooksBinary(QByteArrayView(buffer, first))) {
        result->notText = true;
        return -1;
    }
    *encoding = DetectEncoding(QByteArrayView(buffer, first));
    if (in.size() % CodeUnitSize(*encoding) != 0) {
        result->error = NotValidTextDescription(*encoding);
        return -1;
    }
    return first;
}

bool isCancelled(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

// Reads the rest of the file into fn(piece, size) after the first piece; false on a failure
// (with the cause) or a cancel.
template <typename Fn>
bool readRest(platform::InputFile& in, char* buffer, qint64 first, FileChanges* result,
              const std::atomic<bool>* cancel, Fn fn)
{
    for (qint64 n = first; n != 0; n = in.read(buffer, JobReadSize)) {
        if (n < 0) {
            result->error = in.errorString();
            return false;
        }
        if (isCancelled(cancel)) {
            result->cancelled = true;
            return false;
        }
        if (!fn(buffer, n))
            return true;
    }
    if (!in.readUnchanged()) {
        result->error = in.errorString();
        return false;
    }
    return true;
}

} // namespace

FileChanges CountFileChanges(const QString& path, const RemoveChoice& choice,
                             const std::atomic<bool>* cancel)
{
    FileChanges result;
    platform::InputFile in;
    std::unique_ptr<char[]> buffer(new char[JobReadSize]);
    TextEncoding encoding = TextEncoding::Bytes;
    const qint64 first = openText(in, path, buffer.get(), &encoding, &result);
    if (first < 0)
        return result;
    ChangeCounter counter(choice, encoding);
    if (!readRest(in, buffer.get(), first, &result, cancel, [&](const char* p, qint64 n) {
            counter.feed(p, n);
            return true;
        }))
        return result;
    result.changes = counter.finish();
    return result;
}

namespace {

// Builds one line of a preview, before and after, keeping only what is shown: a little text
// before the first change and a screenful from there, so that memory stays small for any line.
class LineBuilder
{
public:
    static constexpr qsizetype Context = 40; // units kept before the first change
    static constexpr qsizetype Width = 160;  // units shown from there on

    struct Side
    {
        std::u32string text;
        QList<QPair<int, int>> spans;
        bool cutStart = false;
        bool cutEnd = false;
        qsizetype start = -1; // of the first change
    };

    void same(char32_t unit)
    {
        if (!m_changed) {
            append(m_before, std::u32string_view(&unit, 1));
            append(m_after, std::u32string_view(&unit, 1));
            for (Side* side : {&m_before, &m_after}) {
                // Only the end of the unchanged start is shown.
                if (qsizetype(side->text.size()) > 4 * Context) {
                    side->text.erase(0, side->text.size() - Context);
                    side->cutStart = true;
                }
            }
            return;
        }
        append(m_before, std::u32string_view(&unit, 1));
        append(m_after, std::u32string_view(&unit, 1));
    }

    void changed(std::u32string_view before, std::u32string_view after)
    {
        if (!m_changed) {
            m_changed = true;
            for (Side* side : {&m_before, &m_after}) {
                if (qsizetype(side->text.size()) > Context) {
                    side->text.erase(0, side->text.size() - Context);
                    side->cutStart = true;
                }
                side->start = qsizetype(side->text.size());
            }
        }
        mark(m_before, before);
        mark(m_after, after);
    }

    bool isChanged() const { return m_changed; }
    const Side& before() const { return m_before; }
    const Side& after() const { return m_after; }

    void clear()
    {
        m_before = Side();
        m_after = Side();
        m_changed = false;
    }

private:
    static void append(Side& side, std::u32string_view units)
    {
        if (units.empty() || side.cutEnd)
            return;
        const qsizetype room = side.start < 0
                                   ? qsizetype(units.size())
                                   : side.start + Width - qsizetype(side.text.size());
        if (room < qsizetype(units.size())) {
            side.text += units.substr(0, size_t(std::max<qsizetype>(room, 0)));
            side.cutEnd = true;
            return;
        }
        side.text += units;
    }
    static void mark(Side& side, std::u32string_view units)
    {
        if (units.empty() || side.cutEnd)
            return;
        const qsizetype from = qsizetype(side.text.size());
        append(side, units);
        if (qsizetype(side.text.size()) > from)
            side.spans.append({int(from), int(side.text.size() - from)});
    }

    Side m_before;
    Side m_after;
    bool m_changed = false;
};

// The display text of a side: line breaks shown as \r and \n, "…" where the line was cut, spans
// moved along.
void display(const LineBuilder::Side& side, TextEncoding encoding, QString* text,
             QList<QPair<int, int>>* spans)
{
    const auto decode = [&](qsizetype from, qsizetype to) {
        QString piece;
        if (encoding == TextEncoding::Bytes) {
            QByteArray bytes;
            for (qsizetype i = from; i < to; ++i)
                bytes.append(char(side.text[size_t(i)]));
            piece = QString::fromUtf8(bytes);
        } else if (encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE) {
            for (qsizetype i = from; i < to; ++i)
                piece.append(QChar(char16_t(side.text[size_t(i)])));
        } else {
            piece = QString::fromUcs4(side.text.data() + from, to - from);
        }
        piece.replace(QLatin1Char('\r'), QLatin1String("\\r"));
        piece.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        return piece;
    };
    text->clear();
    spans->clear();
    if (side.cutStart)
        text->append(QChar(0x2026));
    qsizetype at = 0;
    for (const auto& [start, length] : side.spans) {
        text->append(decode(at, start));
        const int spanStart = int(text->size());
        text->append(decode(start, start + length));
        spans->append({spanStart, int(text->size()) - spanStart});
        at = start + length;
    }
    text->append(decode(at, qsizetype(side.text.size())));
    if (side.cutEnd)
        text->append(QChar(0x2026));
}

// Walks a text's units and collects its changed lines.
class LineSampler
{
public:
    LineSampler(const RemoveChoice& choice, TextEncoding encoding, int limit)
        : m_encoding(encoding), m_limit(limit), m_option(choice.option),
          m_searched(searchedText(choice))
    {
        m_scoped = (m_option == RemoveOption::Option1 || m_option == RemoveOption::Option2) &&
                   choice.where != Where::Everywhere;
        m_takeInside = choice.where == Where::InsideQuotes;
        QByteArray replacement;
        if (ReplacementText(choice, &replacement)) {
            const QByteArray encoded = EncodeLocalText(replacement, encoding);
            const int size = CodeUnitSize(encoding);
            for (qsizetype i = 0; i + size <= encoded.size(); i += size)
                m_replacement += unitAt(encoded.constData() + i, encoding);
        }
        m_active = m_option == RemoveOption::Option3 || !m_searched.empty();
    }

    bool done() const { return !m_active || int(m_lines.size()) >= m_limit; }

    void feed(char32_t u)
    {
        if (m_option == RemoveOption::Option3)
            feedTrailing(u);
        else
            feedMatches(u);
    }

    QList<ChangedLine> finish()
    {
        if (m_active) {
            if (m_option == RemoveOption::Option3) {
                if (m_pendingCr)
                    endTrailing(U"\r");
                endTrailing(U"");
            } else {
                endMatches(false);
            }
        }
        return m_lines;
    }

private:
    void feedMatches(char32_t u)
    {
        if (m_pendingComma) {
            m_pendingComma = false;
            if (u == U' ') {
                m_line.changed(U", ", m_replacement);
                return;
            }
            m_line.same(U',');
        }
        if (u == U'\n') {
            m_line.same(u);
            endLine();
            return;
        }
        if (u == U'"')
            m_inside = !m_inside;
        const bool taken = !m_scoped || m_inside == m_takeInside;
        if (m_option == RemoveOption::Option4 && u == U'"') {
            m_line.changed(U"\"", U"");
        } else if (m_option == RemoveOption::Option1 && u == U',' && taken) {
            m_line.changed(U",", m_replacement);
        } else if (m_option == RemoveOption::Option2 && u == U',' && taken) {
            m_pendingComma = true;
        } else {
            m_line.same(u);
        }
    }

    void endMatches(bool)
    {
        if (m_pendingComma)
            m_line.same(U',');
        m_pendingComma = false;
        endLine();
    }

    // Option3: commas after the line's last other unit wait, counted, until it is known whether
    // they end the line; a CR waits for the unit after it, which may make it a CR LF.
    void feedTrailing(char32_t u)
    {
        if (m_pendingCr) {
            m_pendingCr = false;
            if (u == U'\n') {
                endTrailing(U"\r\n");
                return;
            }
            endTrailing(U"\r");
        }
        if (u == U',') {
            ++m_commas;
        } else if (u == U'\r') {
            m_pendingCr = true;
        } else if (u == U'\n') {
            endTrailing(U"\n");
        } else {
            // Inside the line: its commas stay.
            for (; m_commas > 0 && !full(); --m_commas)
                m_line.same(U',');
            m_commas = 0;
            m_line.same(u);
        }
    }

    // Ends the line at its line break (none at the text's end): its trailing commas go, and a
    // line break other than CR LF becomes one.
    void endTrailing(std::u32string_view lineBreak)
    {
        if (m_commas > 0) {
            const qint64 shown = std::min<qint64>(m_commas, LineBuilder::Width);
            m_line.changed(std::u32string(size_t(shown), U','), U"");
        }
        m_commas = 0;
        if (lineBreak == U"\r\n") {
            m_line.same(U'\r');
            m_line.same(U'\n');
        } else if (!lineBreak.empty()) {
            m_line.changed(lineBreak, U"\r\n");
        }
        endLine();
    }

    bool full() const { return m_line.isChanged() && m_line.before().cutEnd; }

    void endLine()
    {
        ++m_number;
        if (m_line.isChanged() && int(m_lines.size()) < m_limit) {
            ChangedLine line;
            line.number = m_number;
            display(m_line.before(), m_encoding, &line.before, &line.beforeSpans);
            display(m_line.after(), m_encoding, &line.after, &line.afterSpans);
            m_lines.append(line);
        }
        m_line.clear();
    }

    TextEncoding m_encoding;
    int m_limit;
    RemoveOption m_option;
    std::u32string m_searched;
    std::u32string m_replacement;
    bool m_active = false;
    bool m_scoped = false;
    bool m_takeInside = false;
    bool m_inside = false;
    bool m_pendingComma = false;
    qint64 m_commas = 0;     // Option3: commas after the line's last other unit
    bool m_pendingCr = false; // Option3: the last unit was a CR
    LineBuilder m_line;
    qint64 m_number = 0;
    QList<ChangedLine> m_lines;
};

// Feeds whole units of `data` to the sampler; a unit cut by the piece's end waits in `carry`.
void sample(LineSampler& sampler, UnitCarry& carry, TextEncoding encoding, const char* data,
            qsizetype size)
{
    const int unitSize = CodeUnitSize(encoding);
    carry.feed(data, data + size, [&](const char* p, const char* end) {
        for (; p < end && !sampler.done(); p += unitSize)
            sampler.feed(unitAt(p, encoding));
    });
}

} // namespace

QList<ChangedLine> ChangedLines(const QString& path, const RemoveChoice& choice, int limit,
                                QString* error, const std::atomic<bool>* cancel)
{
    FileChanges result;
    platform::InputFile in;
    std::unique_ptr<char[]> buffer(new char[JobReadSize]);
    TextEncoding encoding = TextEncoding::Bytes;
    const qint64 first = openText(in, path, buffer.get(), &encoding, &result);
    if (first < 0) {
        if (error)
            *error = result.notText ? QStringLiteral("Not a text file") : result.error;
        return {};
    }
    LineSampler sampler(choice, encoding, limit);
    UnitCarry carry(CodeUnitSize(encoding));
    const bool read = readRest(in, buffer.get(), first, &result, cancel,
                               [&](const char* p, qint64 n) {
                                   sample(sampler, carry, encoding, p, n);
                                   return !sampler.done();
                               });
    if (!read) {
        if (error)
            *error = result.error;
        return {};
    }
    return sampler.finish();
}

QList<ChangedLine> ChangedLinesOfText(QByteArrayView text, const RemoveChoice& choice, int limit)
{
    const TextEncoding encoding = DetectEncoding(text);
    LineSampler sampler(choice, encoding, limit);
    UnitCarry carry(CodeUnitSize(encoding));
    sample(sampler, carry, encoding, text.data(), text.size());
    return sampler.finish();
}

} // namespace cindral
