#include "FileJob.h"

#include "PathHelpers.h"
#include "PlatformFile.h"
#include "StreamTransformer.h"
#include "TextEncoding.h"

#include <QFileDevice>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <unistd.h>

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
    explicit SaveFileSink(QSaveFile& file) : m_file(file), m_writeback(file.handle()) {}
    void finishWriteback() { m_writeback.finish(); }
    qint64 written() const { return m_written; }
    bool write(const char* data, qsizetype size) override
    {
        // A short write sets no error; the retry of the rest does, with the cause.
        while (size > 0) {
            const qint64 n = m_file.write(data, size);
            if (n <= 0)
                return false;
            data += n;
            size -= n;
            m_written += n;
        }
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
    QSaveFile& m_file;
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

QString saveFileError(const QSaveFile& file)
{
    if (file.error() == QFileDevice::ResourceError)
        return QStringLiteral("Disk full");
    return file.errorString();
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
    return QString();
}

bool isCancelled(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

enum class Reading { Done, Failed, Stopped };

// Hands the input from its current position to the end to `fn(piece, size)` in order, read into
// `buffer` in pieces of at most JobReadSize. Stops when fn returns false. A file that another
// program cut short meanwhile fails rather than giving part of it as the whole; one that grew
// is read to its new end.
template <typename Fn>
Reading readPieces(platform::InputFile& in, char* buffer, Fn fn)
{
    for (;;) {
        const qint64 n = in.read(buffer, JobReadSize);
        if (n < 0)
            return Reading::Failed;
        if (n == 0)
            return in.readWhole() ? Reading::Done : Reading::Failed;
        if (!fn(buffer, n))
            return Reading::Stopped;
    }
}

// Counts the lines of the input from its current position on, until `stop()` says so.
template <typename Stop>
Reading readLineCount(platform::InputFile& in, char* buffer, Stop stop, qint64* lineCount)
{
    LineCounter counter;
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
    bool start(const platform::InputFile& in, const std::atomic<bool>* cancel)
    {
        if (!m_in.openCopy(in))
            return false;
        m_buffer.reset(new char[JobReadSize]);
        try {
            m_thread = std::thread([this, cancel] {
                qint64 lines = 0;
                const auto stop = [&] {
                    return m_stop.load(std::memory_order_relaxed) || isCancelled(cancel);
                };
                if (readLineCount(m_in, m_buffer.get(), stop, &lines) == Reading::Done)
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
                       bool withLines, const ReplaceGate& mayReplace)
{
    platform::InputFile in;
    if (!in.open(input)) {
        QString why = in.errorString();
        if (why == QLatin1String("File not found") && !FolderExists(folderOf(input)))
            why = QStringLiteral("Path not found");
        return failure(FailedStep::Read, why);
    }

    // Room in front of the data, for transformations done in place.
    std::unique_ptr<char[]> storage(new char[StreamTransformer::InPlaceRoom + JobReadSize]);
    char* const data = storage.get() + StreamTransformer::InPlaceRoom;
    // The first piece tells a binary file from text; it is transformed from there, not read
    // again (but by a line count before the transformation, which reads the whole file anyway).
    qint64 firstPiece = in.read(data, JobReadSize);
    if (firstPiece < 0)
        return failure(FailedStep::Read, in.errorString());
    if (LooksBinary(QByteArrayView(data, firstPiece)))
        return skipped();

    const platform::FileIdentity target = platform::identityOf(output);
    const QString refused = refuseOutput(output, target);
    if (!refused.isEmpty())
        return failure(FailedStep::Write, refused);

    FileProgress state;
    state.bytesTotal = in.size();

    const bool countLines = progress && withLines && choice.option == RemoveOption::Option3;
    LineCountBeside beside;
    const bool countBeside =
        countLines && in.size() >= CountBesideThreshold && beside.start(in, cancel);
    if (countLines && !countBeside) {
        firstPiece = 0;
        if (!in.rewind())
            return failure(FailedStep::Read, in.errorString());
        const Reading counted =
            readLineCount(in, data, [&] { return isCancelled(cancel); }, &state.lineCount);
        if (counted == Reading::Stopped)
            return cancelled();
        if (counted == Reading::Failed)
            return failure(FailedStep::Read, in.errorString());
        if (!in.rewind())
            return failure(FailedStep::Read, in.errorString());
    }

    QSaveFile file(output);
    // Writing the target in place when its folder refuses a temporary file would lose the old
    // content on a failure: refuse instead.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        if (target.exists && !QFileInfo(output).isWritable())
            return failure(FailedStep::Write, QStringLiteral("Permission denied"));
        return failure(FailedStep::Write, saveFileError(file));
    }

    // The output is reserved as large as the input: exact when nothing is replaced by more.
    const bool preallocated = in.size() >= PreallocateThreshold;
    if (preallocated)
        platform::preallocate(file.handle(), in.size());

    SaveFileSink sink(file);
    OutputBuffer out(sink, JobReadSize);
    StreamTransformer transformer(choice);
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
    if (read != Reading::Done) {
        const QString why = writeFailed ? saveFileError(file) : in.errorString();
        file.cancelWriting();
        if (writeFailed)
            return failure(FailedStep::Write, why);
        if (read == Reading::Stopped)
            return cancelled();
        return failure(FailedStep::Read, why);
    }
    transformer.finish(out);
    if (out.failed()) {
        const QString why = saveFileError(file);
        file.cancelWriting();
        return failure(FailedStep::Write, why);
    }

    sink.finishWriteback();
    if (preallocated) {
        if (!file.flush()) {
            const QString why = saveFileError(file);
            file.cancelWriting();
            return failure(FailedStep::Write, why);
        }
        platform::releasePreallocated(file.handle(), sink.written());
    }
    platform::applyIdentity(file.handle(), target);
    if (mayReplace) {
        // On the device before asking, so that a file kept waiting has done its waiting.
        if (!file.flush() || ::fdatasync(file.handle()) != 0) {
            const QString why = saveFileError(file);
            file.cancelWriting();
            return failure(FailedStep::Write, why);
        }
        if (!mayReplace()) {
            file.cancelWriting();
            return cancelled();
        }
    }
    if (!file.commit())
        return failure(FailedStep::Write, saveFileError(file));

    if (progress) {
        if (countLines) {
            // The file may have changed since it was counted: the final values are what was done.
            state.lineCount = transformer.sawText() ? transformer.lineFeeds() + 1 : 0;
            state.line = state.lineCount;
        }
        state.bytesTotal = state.bytesDone;
        progress(state);
    }
    return FileResult();
}

} // namespace

FileResult ProcessFile(const QString& input, const QString& output, const RemoveChoice& choice,
                       const ProgressSink& progress, const std::atomic<bool>* cancel,
                       const ReplaceGate& mayReplace)
{
    return processFile(input, output, choice, progress, cancel, true, mayReplace);
}

FileResult ProcessFileWithoutLines(const QString& input, const QString& output,
                                   const RemoveChoice& choice, const ProgressSink& progress,
                                   const std::atomic<bool>* cancel)
{
    return processFile(input, output, choice, progress, cancel, false, {});
}

} // namespace cindral
