// cindral-cli: the engine's command-line front for scripts and batch jobs.
#include "cli_options.h"
#include "cli_run.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    // Past a file-size limit a write then fails with EFBIG: that file fails, the run goes on.
    std::signal(SIGXFSZ, SIG_IGN);
    QList<QByteArray> args;
    for (int i = 1; i < argc; ++i)
        args.append(QByteArray(argv[i]));

    const cindral::cli::ParseResult parsed = cindral::cli::parseArguments(args);
    if (!parsed.ok()) {
        std::fprintf(stderr, "cindral-cli: %s\n%s", parsed.error.toLocal8Bit().constData(),
                     cindral::cli::helpText().toLocal8Bit().constData());
        return 2;
    }
    if (parsed.options.help) {
        std::fputs(cindral::cli::helpText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (parsed.options.version) {
        std::printf("cindral-cli %s\n", CINDRAL_VERSION);
        return 0;
    }
    return cindral::cli::run(parsed.options, stderr, ::isatty(STDERR_FILENO));
}
