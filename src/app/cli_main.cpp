// cindral-cli: the engine's command-line front for scripts and batch jobs.
#include "cli_options.h"
#include "cli_run.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

cindral::cli::Progress progressStyle()
{
    using cindral::cli::Progress;
    if (!::isatty(STDERR_FILENO))
        return Progress::None;
    const char* term = std::getenv("TERM");
    if (!term || !*term || std::strcmp(term, "dumb") == 0)
        return Progress::Plain;
    return Progress::Terminal;
}

} // namespace

int main(int argc, char** argv)
{
    // Past a file-size limit a write then fails with EFBIG: that file fails, the run goes on.
    std::signal(SIGXFSZ, SIG_IGN);
    QList<QByteArray> args;
    for (int i = 1; i < argc; ++i)
        args.append(QByteArray(argv[i]));

    const cindral::cli::ParseResult parsed = cindral::cli::parseArguments(args);
    if (!parsed.ok()) {
        std::fprintf(stderr, "cindral-cli: %s\nTry 'cindral-cli --help' for more information.\n",
                     parsed.error.toLocal8Bit().constData());
        return 2;
    }
    int status = 0;
    if (parsed.options.help)
        std::fputs(cindral::cli::helpText().toLocal8Bit().constData(), stdout);
    else if (parsed.options.version)
        std::fputs(cindral::cli::versionText().toLocal8Bit().constData(), stdout);
    else if (parsed.options.undoLastRun)
        status = cindral::cli::undoLastRun(stderr);
    else if (parsed.options.standardInput)
        status = cindral::cli::runFilter(parsed.options, STDIN_FILENO, STDOUT_FILENO, stderr);
    else
        status = cindral::cli::run(parsed.options, stderr, progressStyle());
    // What went to standard output (help, the dry run's list) must have arrived.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "cindral-cli: standard output: %s\n", std::strerror(errno));
        return status == 0 ? 1 : status;
    }
    return status;
}
