#pragma once

#include "cli_options.h"

#include <cstdio>

namespace cindral::cli {

// One input as the run will process it: a file to transform and where its output goes, or why
// it can't be.
struct Input
{
    QString path;
    QString error;
    QString output;
    bool inTree = false; // found in a folder argument: its output folder may need making
    QByteArray undecodedPath = {}; // the path's own bytes when they don't decode, to name it by
};

// Turns the FILE arguments into inputs, in order. A named file's output is its name in
// `outputFolder`; a folder stands for every file of its tree (WalkTreeForRun: hidden names only
// with `hidden`, the output folder left out), each written to the same place under
// `outputFolder`. A folder that can't be read is refused; every folder or name of a tree that the
// walk can't take becomes an input failing with the reason, at its place in the walk. With
// `inPlace` every output is its own input.
QList<Input> collectInputs(const QList<QByteArray>& files, const QString& outputFolder,
                           bool hidden = false, bool inPlace = false);

// How the progress line is drawn on standard error.
enum class Progress {
    None,    // not a terminal
    Plain,   // a terminal without escape sequences (TERM=dumb): carriage returns and blanks
    Terminal // redrawn in place with escape sequences
};

// Processes every input into the output folder; returns the exit status. Failures go to `err`,
// one line per file. With `dryRun` nothing is written: each input that would be written is
// printed on `out` with its output path, and every refusal is reported as a real run would.
int run(const Options& options, std::FILE* err, Progress progress, std::FILE* out = stdout);

// Cleans `inFd` into `outFd` as a stream ("-"); returns the exit status.
int runFilter(const Options& options, int inFd, int outFd, std::FILE* err);

// Takes the last run back; each file left alone or that failed is named on `err`, and one line
// on `out` sums up what was done. Returns the exit status: 0 when every file was put back, 1
// otherwise.
int undoLastRun(std::FILE* err, std::FILE* out = stdout);

} // namespace cindral::cli
