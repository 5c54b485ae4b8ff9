#include "FileJob.h"

#include "LastRun.h"
#include "PathHelpers.h"
#include "PlatformFile.h"
#include "StreamTransformer.h"
#include "TextEncoding.h"

#include <QFileInfo>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace cindral {

namespace {

// Starts the writeback of what is written so far on a thread of its own: handing the pages to
// the device takes CPU time that the transformation then does not wait for.
class Writeback
{
public:
    explicit Writeback(int fd) : m_fd(fd) {}
    ~Writeback() { finish(); }

    void startUpTo(qint64 end)
    {
        {
            std::lock_guard lock(m_mutex);
            m_end = end;
        }
        if (!m_thread.joinable() && !m_inline) {
            try {
                m_thread = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                m_inline = true;
            }
        }
        if (m_inline) {
            platform::startWriteback(m_fd, m_started, end - m_started);
            m_started = end;
            return;
        }
        m_changed.notify_one();
    }

    // Before the file is synced and closed.
    void finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_changed.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_finished || m_end > m_started; });
            if (m_end <= m_started)
                return;
            const qint64 from = m_started;
            const qint64 end = m_end;
            m_started = end;
            lock.unlock();
            platform::startWriteback(m_fd, from, end - from);
            lock.lock();
        }
    }

    const int m_fd;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
    qint64 m_end = 0;
    qint64 m_started = 0;
    bool m_finished = false;
    bool m_inline = false;
};

class SaveFileSink : public ByteSink
{
public:
    explicit SaveFileSink(platform::SaveFile& file) : m_file(file), m_writeback(file.handle()) {}
    void finishWriteback() { m_writeback.finish(); }
    qint64 written() const { return m_written; }
    bool write(const char* data, qsizetype size) override
    {
        if (!m_file.write(data, size))
            return false;
        m_written += size;
        // The device writes what is done while the rest is transformed, rather than all of it
        // in the sync before the rename.
        if (m_written - m_writebackFrom >= WritebackStep) {
            m_writeback.startUpTo(m_written);
            m_writebackFrom = m_written;
        }
        return true;
    }

private:
    static constexpr qint64 WritebackStep = 8 << 20;
    platform::SaveFile& m_file;
    Writeback m_writeback;
    qint64 m_written = 0;
    qint64 m_writebackFrom = 0;
};

FileResult failure(FailedStep step, const QString& description)
{
    FileResult result;
    result.failed = step;
    result.description = description;
    return result;
}

FileResult skipped()
{
    FileResult result;
    result.skipped = true;
    result.description = QStringLiteral("Not a text file");
    return result;
}

FileResult cancelled()
{
    FileResult result;
    result.cancelled = true;
    result.description = QStringLiteral("Cancelled");
    return result;
}

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

// Why the output can't be written, found before any byte is written; empty when it can be tried.
QString refuseOutput(const QString& output, const platform::FileIdentity& target)
{
    if (!FolderExists(folderOf(output)))
        return QStringLiteral("Path not found");
    if (target.folder)
        return QStringLiteral("Is a folder");
    if (target.exists && !target.regular)
        return QStringLiteral("Is not a regular file");
    if (target.error)
        return platform::describeError(target.error);
    return QString();
}

bool isCancelled(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

FileResult openFailure(const platform::InputFile& in, const QString& input)
{
    QString why = in.errorString();
    if (why == QLatin1String("File not found") && !FolderExists(folderOf(input)))
        why = QStringLiteral("Path not found");
    return failure(FailedStep::Read, why);
}

// Opens the input and reads its first piece (JobReadSize at most) into `data`: a read failure,
// a skip, or ok with the piece's size and the text's encoding. With `whileLocked`, the input is
// this run's until `in` closes, after the target is replaced: another run of the program on the
// same file is waited for, `whileLocked` telling whether to go on waiting.
FileResult startInput(platform::InputFile& in, const QString& input, char* data,
                      qint64* firstPiece, TextEncoding* encoding,
                      const std::function<bool()>* whileLocked = nullptr)
{
    if (!in.open(input))
        return openFailure(in, input);
    if (whileLocked && !in.lockForRun(*whileLocked))
        return in.errorString() == QLatin1String("Cancelled") ? cancelled() : openFailure(in, input);
    *firstPiece = in.read(data, JobReadSize);
    if (*firstPiece < 0)
        return failure(FailedStep::Read, in.errorString());
    if (LooksBinary(QByteArrayView(data, *firstPiece)))
        return skipped();
    *encoding = DetectEncoding(QByteArrayView(data, *firstPiece));
    if (in.size() % CodeUnitSize(*encoding) != 0)
        return failure(FailedStep::Read, NotValidTextDescription(*encoding));
    return FileResult();
}

enum class Reading { Done, Failed, Stopped };

// Hands the input from its current position to its size at opening to `fn(piece, size)` in
// order, read into `buffer` in pieces of at most JobReadSize. Stops when fn returns false. A file
// that another program changed meanwhile fails rather than giving a mix of two versions.
template <typename Fn>
Reading readPieces(platform::InputFile& in, char* buffer, Fn fn)
{
    for (;;) {
        const qint64 n = in.read(buffer, JobReadSize);
        if (n < 0)
            return Reading::Failed;
        if (n == 0)
            return in.readUnchanged() ? Reading::Done : Reading::Failed;
        if (!fn(buffer, n))
            return Reading::Stopped;
    }
}

// Counts the lines of the input from its current position on, until `stop()` says so.
template <typename Stop>
Reading readLineCount(platform::InputFile& in, TextEncoding encoding, char* buffer, Stop stop,
                      qint64* lineCount)
{
    LineCounter counter(encoding);
    const Reading counted = readPieces(in, buffer, [&](char* piece, qint64 n) {
        if (stop())
            return false;
        counter.feed(piece, n);
        return true;
    });
    *lineCount = counter.lineCount();
    return counted;
}

// Smaller outputs are written in a few calls: reserving their blocks first would cost more
// than it saves.
constexpr qint64 PreallocateThreshold = 1 << 20;

// From this size on, the lines of a file are counted on a thread of their own beside the
// transformation rather than in a pass before it: "line k of n" then costs no time where a core
// is free, and shows as soon as the count is known.
constexpr qint64 CountBesideThreshold = 8 << 20;

class LineCountBeside
{
public:
    ~LineCountBeside() { stop(); }

    // False when no thread could be had: count before the transformation instead.
    bool start(const platform::InputFile& in, TextEncoding encoding,
               const std::atomic<bool>* cancel)
    {
        if (!m_in.openCopy(in))
            return false;
        m_buffer.reset(new char[JobReadSize]);
        try {
            m_thread = std::thread([this, encoding, cancel] {
                qint64 lines = 0;
                const auto stop = [&] {
                    return m_stop.load(std::memory_order_relaxed) || isCancelled(cancel);
                };
                if (readLineCount(m_in, encoding, m_buffer.get(), stop, &lines) == Reading::Done)
                    m_lineCount.store(lines, std::memory_order_release);
            });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    // The file's line count once known, -1 before (and for good when the count failed: the
    // transformation's own reading decides whether the job fails).
    qint64 lineCount() const { return m_lineCount.load(std::memory_order_acquire); }

    void stop()
    {
        m_stop.store(true, std::memory_order_relaxed);
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    platform::InputFile m_in;
    std::unique_ptr<char[]> m_buffer;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_lineCount{-1};
};

FileResult processFile(const QString& input, const QString& output, const RemoveChoice& choice,
                       const ProgressSink& progress, const std::atomic<bool>* cancel,
                       bool withLines, RunKeep* keep, const ReplaceGate& mayReplace)
{
    platform::InputFile in;
    // Room in front of the data, for transformations done in place.
    std::unique_ptr<char[]> storage(new char[StreamTransformer::InPlaceRoom + JobReadSize]);
    char* const data = storage.get() + StreamTransformer::InPlaceRoom;
    // The first piece tells a binary file from text and the text's encoding; it is transformed
    // from there, not read again (but by a line count before the transformation, which reads
    // the whole file anyway).
    qint64 firstPiece = 0;
    TextEncoding encoding = TextEncoding::Bytes;
    bool waitShown = false;
    const std::function<bool()> whileLocked = [&] {
        if (progress && !waitShown) {
            FileProgress waiting;
            waiting.waiting = true;
            progress(waiting);
        }
        waitShown = true;
        return !isCancelled(cancel);
    };
    if (FileResult started = startInput(in, input, data, &firstPiece, &encoding, &whileLocked);
        !started.ok() || started.skipped)
        return started;

    const platform::FileIdentity target = platform::identityOf(output);
    const QString refused = refuseOutput(output, target);
    if (!refused.isEmpty())
        return failure(FailedStep::Write, refused);

    FileProgress state;
    state.bytesTotal = in.size();

    const bool countLines = progress && withLines && choice.option == RemoveOption::Option3;
    LineCountBeside beside;
    const bool countBeside =
        countLines && in.size() >= CountBesideThreshold && beside.start(in, encoding, cancel);
    if (countLines && !countBeside) {
        firstPiece = 0;
        if (!in.rewind())
            return failure(FailedStep::Read, in.errorString());
        const Reading counted =
            readLineCount(in, encoding, data, [&] { return isCancelled(cancel); },
                          &state.lineCount);
        if (counted == Reading::Stopped)
            return cancelled();
        if (counted == Reading::Failed)
            return failure(FailedStep::Read, in.errorString());
        if (!in.rewind())
            return failure(FailedStep::Read, in.errorString());
    }

    platform::SaveFile file;
    if (!file.open(output))
        return failure(FailedStep::Write, file.errorString());

    // The output is reserved as large as the input: exact when nothing is replaced by more.
    const bool preallocated = in.size() >= PreallocateThreshold;
    if (preallocated)
        platform::preallocate(file.handle(), in.size());

    // Declared after the file: the writeback is done with its descriptor before it is closed.
    SaveFileSink sink(file);
    OutputBuffer out(sink, JobReadSize);
    StreamTransformer transformer(choice, encoding);
    const bool inPlace = transformer.transformsInPlace();
    bool lineCountKnown = countLines && !countBeside;
    const auto report = [&] {
        if (!progress)
            return;
        if (countLines) {
            if (!lineCountKnown) {
                state.lineCount = beside.lineCount();
                if (state.lineCount < 0)
                    return; // nothing true to show yet
                lineCountKnown = true;
            }
            state.line = std::min(transformer.lineFeeds() + 1, state.lineCount);
        }
        progress(state);
    };

    // The first line is reported before any work, so that a small file shows "1 of n" too.
    if (lineCountKnown && state.lineCount > 0) {
        state.line = 1;
        progress(state);
    }
    bool writeFailed = false;
    const auto transformPiece = [&](char* piece, qint64 n) {
        if (isCancelled(cancel))
            return false;
        if (inPlace)
            transformer.feedInPlace(piece, n, out);
        else
            transformer.feed(piece, n, out);
        if (out.failed()) {
            writeFailed = true;
            return false;
        }
        state.bytesDone += n;
        report();
        return true;
    };
    const Reading read = firstPiece > 0 && !transformPiece(data, firstPiece)
                             ? Reading::Stopped
                             : readPieces(in, data, transformPiece);
    beside.stop();
    // What is left unwritten on a failure or cancel goes with `file` as this returns.
    if (writeFailed)
        return failure(FailedStep::Write, file.errorString());
    if (read == Reading::Stopped)
        return cancelled();
    if (read == Reading::Failed)
        return failure(FailedStep::Read, in.errorString());
    // The last, partly filled buffer is written here.
    transformer.finish(out);
    // A file that ends in part of a code unit.
    if (!transformer.wholeCodeUnits())
        return failure(FailedStep::Read, NotValidTextDescription(encoding));
    if (out.failed())
        return failure(FailedStep::Write, file.errorString());

    sink.finishWriteback();
    if (preallocated)
        platform::releasePreallocated(file.handle(), sink.written());
    platform::applyIdentity(file.handle(), target);
    if (!file.keepAttributes(in.handle()))
        return failure(FailedStep::Write, file.errorString());
    if (!file.sync())
        return failure(FailedStep::Write, file.errorString());
    // The new content is complete and on the device. A file kept waiting for its turn here has
    // done its waiting for the device already.
    bool ran = false;
    const std::function<FileResult()> replace = [&] {
        ran = true;
        // Taken back after a wait at the gate, without waiting: this may run on the window's
        // thread. Another run that has the file now will change it; this change goes unmade.
        if (!in.retakeRunLock())
            return failure(FailedStep::Read, QStringLiteral("File changed while being read"));
        // Looked at again after the sync, which can take long: cleaned in place, what another
        // program wrote meanwhile would be lost.
        if (!in.readUnchanged())
            return failure(FailedStep::Read, in.errorString());
        // The target is replaced next. The old target is kept while it is still in place, and
        // the record says so on the device before the rename.
        const RunKeep::Ticket kept = keep ? keep->beforeReplacing(output, file.handle())
                                          : RunKeep::Ticket();
        // A run stopped meanwhile leaves this target as it was.
        const bool stopped = isCancelled(cancel);
        const bool replaced = !stopped && file.replaceTarget();
        if (keep)
            keep->afterReplacing(kept, replaced);
        if (stopped)
            return cancelled();
        if (!replaced)
            return failure(FailedStep::Write, file.errorString());
        if (progress) {
            if (countLines) {
                // The file may have changed since it was counted: the final values are what was
                // done.
                state.lineCount = transformer.sawText() ? transformer.lineFeeds() + 1 : 0;
                state.line = state.lineCount;
            }
            state.bytesTotal = state.bytesDone;
            progress(state);
        }
        return FileResult();
    };
    if (!mayReplace)
        return replace();
    // A file waiting at the gate for its run's turn holds no lock: a run in another process
    // that waits for it may be what that turn waits for.
    in.releaseRunLock();
    FileResult result;
    if (!mayReplace([&] { return result = replace(); }) || !ran)
        return cancelled(); // what was written goes with `file`
    return result;
}

} // namespace

FileResult CheckInput(const QString& input)
{
    platform::InputFile in;
    std::unique_ptr<char[]> data(new char[JobReadSize]);
    qint64 firstPiece = 0;
    TextEncoding encoding = TextEncoding::Bytes;
    return startInput(in, input, data.get(), &firstPiece, &encoding);
}

QString CheckOutput(const QString& output)
{
    const QString refused = refuseOutput(output, platform::identityOf(output));
    if (!refused.isEmpty())
        return refused;
    const int error = platform::saveRefusal(output);
    return error ? platform::describeError(error) : QString();
}

FileResult ProcessFile(const QString& input, const QString& output, const RemoveChoice& choice,
                       const ProgressSink& progress, const std::atomic<bool>* cancel,
                       const ReplaceGate& mayReplace)
{
    return processFile(input, output, choice, progress, cancel, true, nullptr, mayReplace);
}

FileResult ProcessFileWithoutLines(const QString& input, const QString& output,
                                   const RemoveChoice& choice, const ProgressSink& progress,
                                   const std::atomic<bool>* cancel)
{
    return processFile(input, output, choice, progress, cancel, false, nullptr, {});
}

FileResult ProcessFileKeeping(const QString& input, const QString& output,
                              const RemoveChoice& choice, const ProgressSink& progress,
                              const std::atomic<bool>* cancel, RunKeep* keep, bool withLines,
                              const ReplaceGate& mayReplace)
{
    return processFile(input, output, choice, progress, cancel, withLines, keep, mayReplace);
}

} // namespace cindral
