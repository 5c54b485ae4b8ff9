#include "cli_run.h"

#include "ChangeCount.h"
#include "command_line.h"
#include "FileJob.h"
#include "FolderServices.h"
#include "PathHelpers.h"
#include "PlatformFile.h"
#include "LastRun.h"
#include "RunClaims.h"
#include "StreamTransformer.h"
#include "TextEncoding.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <csignal>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cindral::cli {

namespace {

// On a terminal, control characters in a name would be run as commands or break the line they
// are on: they are shown as '?', as ls does. A pipe or a file gets the name's bytes unchanged.
QByteArray shownOn(std::FILE* stream, const QString& text)
{
    if (!::isatty(::fileno(stream)))
        return text.toLocal8Bit();
    QString shown = text;
    for (QChar& c : shown) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    }
    return shown.toLocal8Bit();
}

// Messages hold no control characters of their own, so the whole line is shown as a name is.
void printLine(std::FILE* stream, const QString& text)
{
    std::fprintf(stream, "%s\n", shownOn(stream, text).constData());
}

void printError(std::FILE* err, const QString& text)
{
    printLine(err, QStringLiteral("cindral-cli: ") + text);
}

// A message about an input, naming it by its own bytes where they don't decode: to a pipe or a
// file as they are, on a terminal with '?' for what doesn't decode, as ls does.
void printInputError(std::FILE* err, const Input& input, const QString& text)
{
    if (input.undecodedPath.isEmpty()) {
        printError(err, QStringLiteral("%1: %2").arg(app::quoteName(input.path), text));
        return;
    }
    QByteArray name = input.undecodedPath;
    if (::isatty(::fileno(err)))
        name = shownOn(err, QFile::decodeName(name).replace(QChar(0xFFFD), QLatin1Char('?')));
    std::fprintf(err, "cindral-cli: %s: %s\n", name.constData(), shownOn(err, text).constData());
}

// A progress line on a terminal, drawn in place, at most ten times a second but at once for
// each new file.
class ProgressLine
{
public:
    ProgressLine(std::FILE* err, Progress style) : m_err(err), m_style(style) {}
    ~ProgressLine() { clear(); }

    void show(qsizetype k, qsizetype n, const FileProgress& p, const QString& path)
    {
        if (m_style == Progress::None)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (k == m_file && now - m_last < std::chrono::milliseconds(100))
            return;
        m_last = now;
        m_file = k;
        char text[160];
        QByteArray waiting;
        if (p.waiting) {
            waiting = shownOn(m_err, QStringLiteral("Waiting for another run on %1").arg(FileNameOfPath(path)));
            std::snprintf(text, sizeof text, "file %lld of %lld: ", (long long)k, (long long)n);
        } else if (p.lineCount > 0)
            std::snprintf(text, sizeof text, "file %lld of %lld: line %lld of %lld", (long long)k,
                          (long long)n, (long long)p.line, (long long)p.lineCount);
        else
            std::snprintf(text, sizeof text, "file %lld of %lld: %.1f of %.1f MiB", (long long)k,
                          (long long)n, p.bytesDone / 1048576.0, p.bytesTotal / 1048576.0);
        const int length = int(std::strlen(text) + waiting.size());
        if (m_style == Progress::Terminal)
            std::fprintf(m_err, "\r\033[K%s%s", text, waiting.constData());
        else // blanks over what a longer line left
            std::fprintf(m_err, "\r%s%s%*s", text, waiting.constData(), std::max(0, m_shown - length), "");
        std::fflush(m_err);
        m_shown = std::max(m_shown, length);
    }
    void clear()
    {
        if (m_shown == 0)
            return;
        if (m_style == Progress::Terminal)
            std::fputs("\r\033[K", m_err);
        else
            std::fprintf(m_err, "\r%*s\r", m_shown, "");
        m_shown = 0;
    }

private:
    std::FILE* m_err;
    Progress m_style;
    int m_shown = 0; // the widest line drawn since the last clear
    qsizetype m_file = 0;
    std::chrono::steady_clock::time_point m_last;
};

// Why a folder input can't be read at all; empty when it can. The walk drops such a folder
// silently, which for a folder named on the command line would pass a failure as success.
QString unreadableFolder(const QByteArray& localPath)
{
    DIR* dir = ::opendir(localPath.constData());
    if (!dir)
        return platform::describeError(errno);
    ::closedir(dir);
    return QString();
}

// Makes `folder` with its missing parents; empty when it is there, else why it can't be. With
// `dryRun` nothing is made: only whether it could be is found. The folders made here, parents
// first, are added to `made`.
QString makeFolders(const QString& folder, bool dryRun, QStringList* made = nullptr)
{
    QByteArray path = QFile::encodeName(folder);
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    QList<QByteArray> missing;
    for (;;) {
        struct stat st;
        if (::stat(path.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return platform::describeError(ENOTDIR);
            break;
        }
        if (errno != ENOENT)
            return platform::describeError(errno);
        missing.prepend(path);
        const qsizetype slash = path.lastIndexOf('/');
        path = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    }
    if (missing.isEmpty())
        return QString();
    if (dryRun)
        return ::access(path.constData(), W_OK | X_OK) == 0 ? QString()
                                                             : platform::describeError(EACCES);
    for (const QByteArray& step : std::as_const(missing)) {
        if (::mkdir(step.constData(), 0777) == 0) {
            if (made)
                made->append(QFile::decodeName(step));
        } else if (errno != EEXIST) {
            return platform::describeError(errno);
        }
    }
    return QString();
}

// Fills `buffer` from `read` until it holds `size` bytes or the input ends; the bytes read, or
// -1 on a failure.
template <typename Read> qint64 readUpTo(char* buffer, qint64 size, Read read)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 n = read(buffer + done, size - done);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

bool skippedAsBinary(const QString& path)
{
    return CheckInput(path).skipped;
}

QString skipText()
{
    return QStringLiteral("not a text file, skipped");
}

// What a real run would refuse for this input, found by the engine's own checks without writing
// anything; empty when it would be written. `skipped` tells a file that is not text.
QString dryRunRefusal(const Input& input, bool* skipped)
{
    const QString& output = input.output;
    const QString outputFolder = QFileInfo(output).absolutePath();
    // A missing folder is made by the real run once the file is known to be text, and then
    // holds nothing that could refuse the output.
    const bool folderMissing = !FolderExists(outputFolder);
    const FileResult in = CheckInput(input.path);
    *skipped = in.skipped;
    if (in.skipped)
        return QString();
    QString why = folderMissing ? makeFolders(outputFolder, true) : QString();
    if (why.isEmpty()) {
        if (!in.ok())
            return in.description;
        if (!folderMissing)
            why = CheckOutput(output);
    }
    return why.isEmpty() ? why : QStringLiteral("cannot write %1: %2").arg(app::quoteName(output), why);
}

// Files worked on at once. Each file ends with a sync that waits on the device, not the CPU, so
// more files than cores overlap their syncs.
constexpr int Workers = 16;
// Descriptors a file holds at most while it is done: the input, the one that holds its lock and a
// copy for counting its lines, the output's folder, new content and the one that holds its lock,
// the old target while its attributes are copied, and the old content's copy kept for an undo.
constexpr int DescriptorsPerFile = 8;
// Left free beside those open now, for what the run opens besides its files.
constexpr int SpareDescriptors = 8;

int openDescriptors()
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir))
            count += entry->d_name[0] != '.';
        ::closedir(dir);
        return count - 1; // the listing's own
    }
    return 3 * SpareDescriptors; // a guess where /proc is missing
}

// As many workers as the limit on open descriptors lets work without failing on it: a low limit
// makes the run slower, not files fail.
int workersForDescriptors()
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return Workers;
    const rlim_t free = limit.rlim_cur - std::min<rlim_t>(limit.rlim_cur, rlim_t(openDescriptors()));
    const rlim_t usable = free > SpareDescriptors ? free - SpareDescriptors : 0;
    return int(std::clamp<rlim_t>(usable / DescriptorsPerFile, 1, Workers));
}

std::atomic<bool> stopRequested{false};
std::atomic<int> stopSignal{0};

void requestStop(int signal)
{
    // Only lock-free atomics here: a signal handler may do nothing else.
    stopSignal.store(signal);
    stopRequested.store(true);
}

// While it lives, SIGINT, SIGTERM and SIGHUP stop the run: the file being worked on is left as it
// was, the record is closed, and the exit status tells the signal. A second one ends the process
// at once, which the record survives as well.
class StopSignals
{
public:
    StopSignals()
    {
        struct sigaction action {};
        action.sa_handler = requestStop;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(Signals); ++i)
            ::sigaction(Signals[i], &action, &m_old[i]);
    }
    ~StopSignals()
    {
        for (size_t i = 0; i < std::size(Signals); ++i)
            ::sigaction(Signals[i], &m_old[i], nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    static constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction m_old[std::size(Signals)];
};

// Whether some files of the run touch the same file: two outputs, an input named twice, or one
// file's output another's input. Their order then decides the result.
bool pathsInteract(const QList<Input>& inputs)
{
    QHash<QString, qsizetype> user;
    const auto claim = [&](const QString& key, qsizetype i) {
        const auto it = user.constFind(key);
        if (it != user.constEnd() && it.value() != i)
            return true;
        user.insert(key, i);
        return false;
    };
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        if (!inputs[i].error.isEmpty())
            continue;
        for (const QString& path : {inputs[i].path, inputs[i].output}) {
            for (const QString& key : IdentifyPath(path).keys()) {
                if (claim(key, i))
                    return true;
            }
        }
    }
    return false;
}

// Runs a job for every input on a few worker threads, taking them in order; the caller waits
// for each result in order, so that what it prints is what a run of one file after another
// prints.
class FileRunner
{
public:
    using Job = std::function<FileResult(qsizetype i, const ProgressSink& progress)>;

    FileRunner(qsizetype count, Job job, int workers)
        : m_count(count), m_job(std::move(job)), m_slots(size_t(count))
    {
        for (int w = 0; w < workers; ++w)
            m_threads.emplace_back([this] { work(); });
    }
    ~FileRunner()
    {
        for (std::thread& t : m_threads)
            t.join();
    }

    // Waits for input i's result; `show` gets its progress meanwhile, at once when it first
    // comes, then every tenth of a second, and last the final one.
    template <typename Show> FileResult wait(qsizetype i, Show show)
    {
        std::unique_lock lock(m_mutex);
        Slot& slot = m_slots[size_t(i)];
        for (;;) {
            const bool done = slot.done;
            if (slot.progressed) {
                const FileProgress progress = slot.progress;
                lock.unlock();
                show(progress);
                lock.lock();
            }
            if (done)
                return slot.result;
            m_changed.wait_for(lock, std::chrono::milliseconds(100));
        }
    }

private:
    struct Slot
    {
        bool done = false;
        bool progressed = false;
        FileProgress progress;
        FileResult result;
    };

    void work()
    {
        for (;;) {
            const qsizetype i = m_next.fetch_add(1);
            if (i >= m_count)
                return;
            Slot& slot = m_slots[size_t(i)];
            const ProgressSink sink = [&](const FileProgress& p) {
                std::lock_guard lock(m_mutex);
                const bool first = !slot.progressed;
                slot.progress = p;
                slot.progressed = true;
                if (first)
                    m_changed.notify_all();
            };
            const FileResult result = m_job(i, sink);
            {
                std::lock_guard lock(m_mutex);
                slot.result = result;
                slot.done = true;
            }
            m_changed.notify_all();
        }
    }

    const qsizetype m_count;
    const Job m_job;
    std::vector<Slot> m_slots;
    std::atomic<qsizetype> m_next{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::thread> m_threads;
};

FileResult writeFailure(const QString& output, const QString& why)
{
    FileResult r;
    r.failed = FailedStep::Write;
    r.description = QStringLiteral("cannot write %1: %2").arg(app::quoteName(output), why);
    return r;
}

// Why the output folder can't take the outputs (made when missing, unless in a dry run); empty
// when it can.
QString outputFolderProblem(const QByteArray& localFolder, bool dryRun, QStringList* made)
{
    const QString folder = QFile::decodeName(localFolder);
    if (!NameRoundTrips(localFolder))
        return QStringLiteral("output folder %1: name has bytes that are not valid in the "
                              "locale's encoding").arg(app::quoteName(folder));
    if (PathExists(folder) && !FolderExists(folder))
        return QStringLiteral("output folder %1 is not a folder").arg(app::quoteName(folder));
    const QString why = makeFolders(folder, dryRun, made);
    return why.isEmpty() ? why : QStringLiteral("cannot make output folder %1: %2").arg(app::quoteName(folder), why);
}

QString undecodableText()
{
    return QStringLiteral("Name has bytes that are not valid in the locale's encoding");
}

// What the walk could not take, as an input that fails with the reason.
Input gapInput(const WalkGap& gap)
{
    Input input{QFile::decodeName(gap.localPath), QString(), QString()};
    if (gap.error) {
        input.error = platform::describeError(gap.error.value());
    } else {
        input.error = undecodableText();
        input.undecodedPath = gap.localPath;
    }
    return input;
}

} // namespace

QList<Input> collectInputs(const QList<QByteArray>& files, const QString& outputFolder,
                           bool hidden, bool inPlace)
{
    QList<Input> inputs;
    for (const QByteArray& raw : files) {
        Input input{QFile::decodeName(raw), QString(), QString()};
        if (!NameRoundTrips(raw)) {
            input.error = undecodableText();
            input.undecodedPath = raw;
        } else if (FolderExists(input.path)) {
            input.error = unreadableFolder(raw);
            if (input.error.isEmpty()) {
                // The walk's paths begin with the root as given, separators collapsed.
                const QString root = CollapseDoubleBackslashes(input.path + QLatin1Char('/'));
                WalkTreeForRun(
                    input.path, {hidden, outputFolder},
                    [&](const QString& path) {
                        const QString relative =
                            path.startsWith(root) ? path.mid(root.size()) : FileNameOfPath(path);
                        inputs.append({path, QString(),
                                       inPlace ? path
                                               : CollapseDoubleBackslashes(
                                                     outputFolder + QLatin1Char('/') + relative),
                                       true});
                    },
                    [&](const WalkGap& gap) { inputs.append(gapInput(gap)); });
                continue;
            }
        }
        if (input.error.isEmpty())
            input.output = inPlace ? input.path : OutputPathFor(outputFolder, input.path);
        inputs.append(input);
    }
    return inputs;
}

int run(const Options& options, std::FILE* err, Progress progressStyle, std::FILE* out)
{
    // Ctrl-C, a closed terminal or a polite kill end the run between two renames.
    std::optional<StopSignals> stopSignals;
    if (!options.dryRun)
        stopSignals.emplace();
    const QString folder = QFile::decodeName(options.outputFolder);
    const QList<Input> inputs =
        collectInputs(options.files, folder, options.hidden, options.inPlace);
    if (inputs.isEmpty()) {
        // Only folders without files to clean were given.
        for (const QByteArray& file : options.files)
            printError(err, QStringLiteral("%1: no files to clean in this folder")
                                .arg(app::quoteName(QFile::decodeName(file))));
        return 2;
    }
    QStringList madeOutputFolders;
    const QString folderProblem =
        options.inPlace ? QString()
                        : outputFolderProblem(options.outputFolder, options.dryRun, &madeOutputFolders);
    if (!folderProblem.isEmpty()) {
        printError(err, folderProblem);
        return 2;
    }

    ProgressLine progress(err, options.dryRun || options.quiet ? Progress::None : progressStyle);
    int status = 0;
    const auto report = [&](const Input& input, const QString& failure, bool skipped = false) {
        if (skipped && !options.quiet) {
            progress.clear();
            printInputError(err, input, skipText());
        }
        if (failure.isEmpty())
            return;
        progress.clear();
        printInputError(err, input, failure);
        status = 1;
    };

    // Every input waits from the start, so that no earlier file writes over it.
    RunClaims claims;
    for (const Input& input : inputs) {
        if (input.error.isEmpty())
            claims.addPending(input.path);
    }

    if (options.dryRun) {
        for (const Input& input : inputs) {
            QString failure = input.error;
            bool skipped = false;
            if (failure.isEmpty()) {
                const RunClaims::Claim claim = claims.claim(input.path, input.output);
                if (!claim.refused)
                    failure = dryRunRefusal(input, &skipped);
                else if (!(skipped = skippedAsBinary(input.path)))
                    failure = QStringLiteral("cannot write %1: %2")
                                  .arg(app::quoteName(input.output), RunClaims::collisionText());
                FileChanges changes;
                if (failure.isEmpty() && !skipped) {
                    changes = CountFileChanges(input.path, options.choice);
                    failure = changes.error;
                }
                if (failure.isEmpty() && !skipped) {
                    std::fprintf(out, "%s\t%s\t%lld\n", shownOn(out, input.path).constData(),
                                 shownOn(out, input.output).constData(),
                                 static_cast<long long>(changes.changes));
                    claims.recordWritten(claim);
                }
            }
            report(input, failure, skipped);
        }
        return status;
    }

    // What this run replaces is kept for an undo, and what the previous run kept is let go once
    // this run's record is complete.
    RunKeep keep(LastRunFolder(), KeepCopyLimit, [&] {
        printError(err, QStringLiteral("waiting for the undo in progress to finish"));
    });
    if (!keep.isRecording())
        printError(err, QStringLiteral("the old files are not kept for undo: %1")
                            .arg(keep.errorString()));
    // An undo takes away the folders the run made, once they are empty again.
    for (const QString& made : std::as_const(madeOutputFolders))
        keep.madeFolder(made);
    const FileRunner::Job job = [&](qsizetype i, const ProgressSink& sink) {
        const Input& input = inputs[i];
        if (!input.error.isEmpty())
            return FileResult();
        if (stopRequested.load()) {
            FileResult r;
            r.cancelled = true;
            return r;
        }
        const RunClaims::Claim claim = claims.claim(input.path, input.output);
        // A file that is not text writes nothing, so it takes no output from another.
        if (claim.refused && skippedAsBinary(input.path)) {
            FileResult r;
            r.skipped = true;
            return r;
        }
        if (claim.refused)
            return writeFailure(input.output, RunClaims::collisionText());
        if (input.inTree && !FolderExists(QFileInfo(input.output).absolutePath())) {
            // A file that is not text writes nothing, not even the folders it would go into.
            if (skippedAsBinary(input.path)) {
                FileResult r;
                r.skipped = true;
                return r;
            }
            QStringList made;
            const QString why = makeFolders(QFileInfo(input.output).absolutePath(), false, &made);
            for (const QString& folder : std::as_const(made))
                keep.madeFolder(folder);
            if (!why.isEmpty())
                return writeFailure(input.output, why);
        }
        // Counting lines takes a pass over the file: only when asked for.
        FileResult r = ProcessFileKeeping(input.path, input.output, options.choice, sink,
                                          &stopRequested, &keep, options.lines);
        if (r.failed == FailedStep::Write)
            r.description = QStringLiteral("cannot write %1: %2").arg(app::quoteName(input.output), r.description);
        if (r.ok() && !r.skipped)
            claims.recordWritten(claim);
        return r;
    };
    // Files that touch the same file are done one after another, in order.
    const int workers = pathsInteract(inputs)
                            ? 1
                            : int(std::min<qsizetype>(workersForDescriptors(), inputs.size()));
    FileRunner runner(inputs.size(), job, workers);
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        const FileResult r =
            runner.wait(i, [&](const FileProgress& p) { progress.show(i + 1, inputs.size(), p, inputs[i].path); });
        if (!inputs[i].error.isEmpty())
            report(inputs[i], inputs[i].error);
        else if (!r.cancelled)
            report(inputs[i], r.ok() ? QString() : r.description, r.skipped);
        if (options.verbose && inputs[i].error.isEmpty() && r.ok() && !r.skipped) {
            progress.clear();
            // cp -v's form, every name quoted.
            const auto quoted = [](QString name) {
                return u'\'' + name.replace(u'\'', QLatin1String("'\\''")) + u'\'';
            };
            printLine(out, quoted(inputs[i].path) + QLatin1String(" -> ") + quoted(inputs[i].output));
            std::fflush(out);
        }
    }
    keep.finish();
    progress.clear();
    if (keep.notKeptCount() > 0)
        printError(err, QStringLiteral("%1 old %2 could not be kept for undo: %3")
                            .arg(keep.notKeptCount())
                            .arg(keep.notKeptCount() == 1 ? QStringLiteral("file")
                                                          : QStringLiteral("files"))
                            .arg(keep.notKeptReason()));
    if (!keep.recordFailure().isEmpty())
        printError(err, RecordFailureText(keep.recordFailure()));
    if (const int signal = stopSignal.load())
        return 128 + signal;
    return status;
}

namespace {

// Standard output as a sink: every byte written, or the cause kept.
class FdSink : public ByteSink
{
public:
    explicit FdSink(int fd) : m_fd(fd) {}
    bool write(const char* data, qsizetype size) override
    {
        while (size > 0) {
            const ssize_t n = ::write(m_fd, data, size_t(size));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_error = n < 0 ? errno : EIO;
                return false;
            }
            data += n;
            size -= n;
        }
        return true;
    }
    int error() const { return m_error; }

private:
    int m_fd;
    int m_error = 0;
};

} // namespace

int runFilter(const Options& options, int inFd, int outFd, std::FILE* err)
{
    FdSink sink(outFd);
    OutputBuffer out(sink, JobReadSize);
    std::unique_ptr<char[]> buffer(new char[JobReadSize]);
    const auto readInput = [&](char* p, qint64 size) {
        for (;;) {
            const ssize_t n = ::read(inFd, p, size_t(size));
            if (n >= 0 || errno != EINTR)
                return qint64(n);
        }
    };
    const auto readFailed = [&] {
        printError(err, QStringLiteral("standard input: %1").arg(platform::describeError(errno)));
        out.flush();
        return 1;
    };

    // The start decides, as for a file, whether this is text at all.
    qint64 n = readUpTo(buffer.get(), BinarySniffSize, readInput);
    if (n < 0)
        return readFailed();
    const bool binary = LooksBinary(QByteArrayView(buffer.get(), n));
    const TextEncoding encoding = DetectEncoding(QByteArrayView(buffer.get(), n));
    StreamTransformer transformer(options.choice, encoding);
    while (n > 0 && !out.failed()) {
        if (binary)
            out.writeThrough(buffer.get(), n);
        else
            transformer.feed(buffer.get(), n, out);
        n = readInput(buffer.get(), JobReadSize);
        if (n < 0)
            return readFailed();
    }
    if (!binary)
        transformer.finish(out);
    if (!out.flush() || out.failed()) {
        printError(err, QStringLiteral("standard output: %1")
                            .arg(platform::describeError(sink.error() ? sink.error() : EIO)));
        return 1;
    }
    // Nothing else can be left alone in a pipe: the bytes go on as they came.
    if (binary)
        printError(err, QStringLiteral("standard input: not a text file, copied unchanged"));
    if (!binary && !transformer.wholeCodeUnits()) {
        printError(err, QStringLiteral("standard input: %1").arg(NotValidTextDescription(encoding)));
        return 1;
    }
    return 0;
}

int undoLastRun(std::FILE* err, std::FILE* out)
{
    const UndoResult result = UndoLastRun();
    if (!result.refused.isEmpty()) {
        printError(err, result.refused);
        return 1;
    }
    for (const auto& [path, why] : result.leftAlone)
        printError(err, QStringLiteral("%1: %2").arg(app::quoteName(path), why));
    printLine(out, UndoSummary(result));
    return result.ok() ? 0 : 1;
}

} // namespace cindral::cli
