#pragma once

#include "RemoveOptions.h"
#include "TextEncoding.h"

#include <QList>
#include <QString>

#include <atomic>
#include <memory>

namespace cindral {

namespace kernels {
struct KernelSet;
struct LineChanges;
}

class OutputBuffer;
class StreamTransformer;

// The changes a choice makes to a text, counted as a stream: the matches it replaces or removes
// (Option1, Option2, Option4), or under Option3 the lines whose trailing commas or line break
// change. Any chunking gives the count of the whole text; memory stays constant.
class ChangeCounter
{
public:
    explicit ChangeCounter(const RemoveChoice& choice,
                           TextEncoding encoding = TextEncoding::Bytes);
    ~ChangeCounter();

    void feed(const char* data, qsizetype size);
    // The count of everything fed; call once, at the end.
    qint64 finish();

private:
    class Sink;
    void feedLineUnit(char32_t unit);

    const kernels::KernelSet* m_kernels;
    enum class Mode { None, Matches, Lines } m_mode = Mode::None;
    // Matches: the transformation with the matches removed; the text's shrinking counts them.
    std::unique_ptr<Sink> m_sink;
    std::unique_ptr<StreamTransformer> m_removal;
    std::unique_ptr<OutputBuffer> m_out;
    qint64 m_in = 0;
    qint64 m_matchBytes = 1;
    // Lines: the state of the line so far; for 8-bit text, the kernels'.
    TextEncoding m_encoding;
    std::unique_ptr<kernels::LineChanges> m_lines;
    qint64 m_changedLines = 0;
    bool m_afterCr = false;   // the last unit is a CR
    bool m_commaLast = false; // the line's last unit before its line break is a comma
    int m_unitBytes = 0;      // of a unit a piece boundary cut
    char m_unit[4] = {};
};

// What counting a file found.
struct FileChanges
{
    qint64 changes = 0;
    bool notText = false; // binary: it would be skipped
    QString error;        // why it can't be read; empty when it was
    bool cancelled = false;
};

// Counts the changes the choice would make to a file, reading it as the run does.
FileChanges CountFileChanges(const QString& path, const RemoveChoice& choice,
                             const std::atomic<bool>* cancel = nullptr);

// One changed line for a preview: its text before and after, the changed parts as
// (start, length) spans of each, long lines cut around the first change ("…" marks a cut),
// CR and LF shown as \r and \n.
struct ChangedLine
{
    qint64 number = 0; // from 1
    QString before;
    QString after;
    QList<QPair<int, int>> beforeSpans;
    QList<QPair<int, int>> afterSpans;
};

// Up to `limit` changed lines of a file, in order, read in constant memory; `error` gets why
// the file can't be read.
QList<ChangedLine> ChangedLines(const QString& path, const RemoveChoice& choice, int limit = 50,
                                QString* error = nullptr,
                                const std::atomic<bool>* cancel = nullptr);

// The same for a text in memory, for tests and small texts.
QList<ChangedLine> ChangedLinesOfText(QByteArrayView text, const RemoveChoice& choice,
                                      int limit = 50);

} // namespace cindral
