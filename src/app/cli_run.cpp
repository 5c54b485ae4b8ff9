#include "cli_run.h"

#include "FileJob.h"
#include "FolderServices.h"
#include "PathHelpers.h"
#include "PlatformFile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cindral::cli {

namespace {

void printLine(std::FILE* err, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fprintf(err, "%s\n", bytes.constData());
}

// A progress line on a terminal, drawn in place, at most ten times a second but at once for
// each new file.
class ProgressLine
{
public:
    ProgressLine(std::FILE* err, bool enabled) : m_err(err), m_enabled(enabled) {}
    ~ProgressLine() { clear(); }

    void show(qsizetype k, qsizetype n, const FileProgress& p)
    {
        if (!m_enabled)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (k == m_file && now - m_last < std::chrono::milliseconds(100))
            return;
        m_last = now;
        m_file = k;
        if (p.lineCount > 0)
            std::fprintf(m_err, "\r\033[Kfile %lld of %lld: line %lld of %lld", (long long)k,
                         (long long)n, (long long)p.line, (long long)p.lineCount);
        else
            std::fprintf(m_err, "\r\033[Kfile %lld of %lld: %.1f of %.1f MiB", (long long)k,
                         (long long)n, p.bytesDone / 1048576.0, p.bytesTotal / 1048576.0);
        std::fflush(m_err);
        m_shown = true;
    }
    void clear()
    {
        if (m_shown)
            std::fputs("\r\033[K", m_err);
        m_shown = false;
    }

private:
    std::FILE* m_err;
    bool m_enabled;
    bool m_shown = false;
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

bool writable(const QString& path)
{
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

// What a real run would refuse for this input, found without writing anything; empty when it
// would be written. Checked in the order the run checks.
QString dryRunRefusal(const QString& input, const QString& output)
{
    platform::InputFile in;
    if (!in.open(input)) {
        QString why = in.errorString();
        if (why == QLatin1String("File not found") &&
            !FolderExists(QFileInfo(input).absolutePath()))
            why = QStringLiteral("Path not found");
        return why;
    }
    const platform::FileIdentity target = platform::identityOf(output);
    QString why;
    if (target.folder)
        why = QStringLiteral("Is a folder");
    else if (target.exists && !target.regular)
        why = QStringLiteral("Is not a regular file");
    else if (target.error)
        why = platform::describeError(target.error);
    // The new content goes to a temporary file beside the target, so the folder must take it.
    else if ((target.exists && !writable(output)) || !writable(QFileInfo(output).absolutePath()))
        why = QStringLiteral("Permission denied");
    return why.isEmpty() ? why : QStringLiteral("cannot write %1: %2").arg(output, why);
}

// Files worked on at once. Each file ends with a sync that waits on the device, not the CPU, so
// more files than cores overlap their syncs.
constexpr int Workers = 16;

// What names a file for telling whether two paths are the same file: its device and inode when
// it exists (links and other spellings included), else its absolute path in a resolved folder;
// a dangling link stands for the file it names.
QString fileKey(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0)
        return QStringLiteral("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
    const QString resolved = platform::resolveLinks(path);
    const QFileInfo info(resolved.isEmpty() ? path : resolved);
    QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        folder = info.absolutePath();
    return folder + QLatin1Char('/') + info.fileName();
}

// Whether some files of the run touch the same file: two outputs, an input named twice, or one
// file's output another's input. Their order then decides the result.
bool pathsInteract(const QList<Input>& inputs, const QStringList& outputs)
{
    QHash<QString, qsizetype> user;
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        if (!inputs[i].error.isEmpty())
            continue;
        const QString in = fileKey(inputs[i].path);
        const QString out = fileKey(outputs[i]);
        for (const QString& key : {in, out}) {
            const auto it = user.constFind(key);
            if (it != user.constEnd() && it.value() != i)
                return true;
            user.insert(key, i);
        }
    }
    return false;
}

// Runs ProcessFile for every input on a few worker threads, taking them in order; the caller
// waits for each result in order, so that what it prints is what a run of one file after
// another prints.
class FileRunner
{
public:
    FileRunner(const QList<Input>& inputs, const QStringList& outputs, const RemoveChoice& choice,
               bool lines, int workers)
        : m_inputs(inputs), m_outputs(outputs), m_choice(choice), m_lines(lines),
          m_slots(size_t(inputs.size()))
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
            if (i >= m_inputs.size())
                return;
            Slot& slot = m_slots[size_t(i)];
            FileResult result;
            if (m_inputs[i].error.isEmpty()) {
                const ProgressSink sink = [&](const FileProgress& p) {
                    std::lock_guard lock(m_mutex);
                    const bool first = !slot.progressed;
                    slot.progress = p;
                    slot.progressed = true;
                    if (first)
                        m_changed.notify_all();
                };
                // Counting lines takes a pass over the file: only when asked for.
                result = m_lines ? ProcessFile(m_inputs[i].path, m_outputs[i], m_choice, sink)
                                 : ProcessFileWithoutLines(m_inputs[i].path, m_outputs[i],
                                                           m_choice, sink);
            }
            {
                std::lock_guard lock(m_mutex);
                slot.result = result;
                slot.done = true;
            }
            m_changed.notify_all();
        }
    }

    const QList<Input>& m_inputs;
    const QStringList& m_outputs;
    const RemoveChoice m_choice;
    const bool m_lines;
    std::vector<Slot> m_slots;
    std::atomic<qsizetype> m_next{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::thread> m_threads;
};

} // namespace

QList<Input> collectInputs(const QList<QByteArray>& files)
{
    QList<Input> inputs;
    for (const QByteArray& raw : files) {
        Input input{QFile::decodeName(raw), QString()};
        if (!NameRoundTrips(raw)) {
            input.error =
                QStringLiteral("Name has bytes that are not valid in the locale's encoding");
        } else if (FolderExists(input.path)) {
            input.error = unreadableFolder(raw);
            if (input.error.isEmpty()) {
                ListTreeFiles(
                    input.path, QStringLiteral("*"),
                    [&](const QStringList& folderFiles) {
                        for (const QString& path : folderFiles)
                            inputs.append({path, QString()});
                    },
                    [&](const WalkError& error) {
                        inputs.append({input.path, error.description});
                    });
                continue;
            }
        }
        inputs.append(input);
    }
    return inputs;
}

int run(const Options& options, std::FILE* err, bool progressLine, std::FILE* out)
{
    if (options.files.isEmpty()) {
        printLine(err, QStringLiteral("No files added."));
        return 2;
    }
    const QString folder = QFile::decodeName(options.outputFolder);
    if (!NameRoundTrips(options.outputFolder) || !FolderExists(folder)) {
        printLine(err, QStringLiteral("Folder does not exist. Please select another folder."));
        return 2;
    }

    const QList<Input> inputs = collectInputs(options.files);
    if (inputs.isEmpty()) {
        // Only empty folders were given.
        printLine(err, QStringLiteral("No files added."));
        return 2;
    }
    ProgressLine progress(err, progressLine && !options.dryRun);
    int status = 0;
    const auto report = [&](const Input& input, const QString& failure) {
        if (failure.isEmpty())
            return;
        progress.clear();
        printLine(err, QStringLiteral("cindral-cli: %1: %2").arg(input.path, failure));
        status = 1;
    };
    QStringList outputs;
    for (const Input& input : inputs)
        outputs.append(input.error.isEmpty() ? OutputPathFor(folder, input.path) : QString());

    if (options.dryRun) {
        for (qsizetype i = 0; i < inputs.size(); ++i) {
            QString failure = inputs[i].error;
            if (failure.isEmpty()) {
                failure = dryRunRefusal(inputs[i].path, outputs[i]);
                if (failure.isEmpty())
                    printLine(out, inputs[i].path + QLatin1Char('\t') + outputs[i]);
            }
            report(inputs[i], failure);
        }
        return status;
    }

    // Files that touch the same file are done one after another, in order.
    const int workers =
        pathsInteract(inputs, outputs) ? 1 : int(std::min<qsizetype>(Workers, inputs.size()));
    FileRunner runner(inputs, outputs, options.choice, options.lines, workers);
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        const Input& input = inputs[i];
        const FileResult r =
            runner.wait(i, [&](const FileProgress& p) { progress.show(i + 1, inputs.size(), p); });
        QString failure = input.error;
        if (failure.isEmpty() && r.failed == FailedStep::Write)
            failure = QStringLiteral("cannot write %1: %2").arg(outputs[i], r.description);
        else if (failure.isEmpty() && !r.ok())
            failure = r.description;
        report(input, failure);
    }
    return status;
}

} // namespace cindral::cli
