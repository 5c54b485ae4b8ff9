#pragma once

#include "RemoveOptions.h"

#include <QString>

#include <atomic>
#include <functional>

namespace cindral {

class RunKeep;

enum class FailedStep { None, Read, Write };

struct FileResult
{
    FailedStep failed = FailedStep::None;
    QString description; // short and plain: "File not found", "Permission denied", "Disk full", ...
    bool cancelled = false;
    // Not a text file: nothing was written and the target is untouched. Not a failure (failed
    // stays None and ok() holds), but shown apart from the files that were done.
    bool skipped = false;
    bool ok() const { return failed == FailedStep::None && !cancelled; }
};

// line and lineCount are only filled under Option3 (and only when a progress sink is given that
// wants them, since counting the lines takes a pass over the file).
struct FileProgress
{
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;
    qint64 line = 0;
    qint64 lineCount = 0;
    // Another run (of this program, in another process) is cleaning the file: this one waits
    // for it before reading anything.
    bool waiting = false;
};
using ProgressSink = std::function<void(const FileProgress&)>;

// Asked once a file's new content is complete and on the device, with the steps that replace the
// target: either it runs `replace` once (on any thread, before it returns; its result is the
// file's) and returns true, or it returns false, the target stays as it was and the file counts
// as cancelled.
using ReplaceGate = std::function<bool(const std::function<FileResult()>& replace)>;

// Bytes read per read call: a multiple of ReadBlockSize, large enough to keep system calls rare.
constexpr qsizetype JobReadSize = 4 * ReadBlockSize;

// Reads `input` as a stream, transforms it and writes `output` safely: a temporary file in the
// output folder replaces the target only when complete, so on any failure (or cancel) the target
// keeps its old content and no temporary file stays. `output` may be `input` itself.
// A binary input (LooksBinary) is skipped after its first read, before the output is looked at.
// Progress comes once per read and once at the very end with the final values; under Option3,
// a large file's lines are counted beside the transformation, and reads before the count is
// known are not reported.
// Safe to call from a worker thread; `cancel` may be null.
FileResult ProcessFile(const QString& input, const QString& output, const RemoveChoice& choice,
                       const ProgressSink& progress = {},
                       const std::atomic<bool>* cancel = nullptr,
                       const ReplaceGate& mayReplace = {});
// The same for a progress sink that shows no line numbers: no counting pass under Option3.
FileResult ProcessFileWithoutLines(const QString& input, const QString& output,
                                   const RemoveChoice& choice, const ProgressSink& progress,
                                   const std::atomic<bool>* cancel = nullptr);

// Either of the above, with the target kept in `keep` (when not null) just before it is replaced,
// so that the run can be taken back.
FileResult ProcessFileKeeping(const QString& input, const QString& output,
                              const RemoveChoice& choice, const ProgressSink& progress,
                              const std::atomic<bool>* cancel, RunKeep* keep, bool withLines,
                              const ReplaceGate& mayReplace = {});

// What the above find before writing anything, for a run that only tells what it would do. The
// input: a read failure, a skip (not a text file), or ok when it would be cleaned.
FileResult CheckInput(const QString& input);
// Why `output` would be refused before a byte is written; empty when writing would be tried.
// What only writing meets (a full disk, a file-size limit) can't be foreseen.
QString CheckOutput(const QString& output);

} // namespace cindral
