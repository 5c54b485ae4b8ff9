#include "cli_run.h"

#include "FileJob.h"
#include "FolderServices.h"
#include "PathHelpers.h"
#include "PlatformFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>

#include <dirent.h>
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
    // The new content goes to a temporary file beside the target, so the folder must take it.
    else if ((target.exists && !writable(output)) || !writable(QFileInfo(output).absolutePath()))
        why = QStringLiteral("Permission denied");
    return why.isEmpty() ? why : QStringLiteral("cannot write %1: %2").arg(output, why);
}

} // namespace

QList<Input> collectInputs(const QList<QByteArray>& files)
{
    QList<Input> inputs;
    for (const QByteArray& raw : files) {
        Input input{QFile::decodeName(raw), QString()};
        if (!NameRoundTrips(raw)) {
            input.error = QStringLiteral("Name has bytes that are not valid in the locale's encoding");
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
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        const Input& input = inputs[i];
        QString failure = input.error;
        if (failure.isEmpty() && options.dryRun) {
            const QString output = OutputPathFor(folder, input.path);
            failure = dryRunRefusal(input.path, output);
            if (failure.isEmpty())
                printLine(out, input.path + QLatin1Char('\t') + output);
        } else if (failure.isEmpty()) {
            const QString output = OutputPathFor(folder, input.path);
            const FileResult r = ProcessFile(input.path, output, options.choice,
                                             [&](const FileProgress& p) {
                                                 progress.show(i + 1, inputs.size(), p);
                                             });
            if (r.failed == FailedStep::Write)
                failure = QStringLiteral("cannot write %1: %2").arg(output, r.description);
            else if (!r.ok())
                failure = r.description;
        }
        if (!failure.isEmpty()) {
            progress.clear();
            printLine(err, QStringLiteral("cindral-cli: %1: %2").arg(input.path, failure));
            status = 1;
        }
    }
    return status;
}

} // namespace cindral::cli
