#pragma once

#include "cli_options.h"

#include <cstdio>

namespace cindral::cli {

// One input as the run will process it: a file to transform, or why it can't be.
struct Input
{
    QString path;
    QString error;
};

// Turns the FILE arguments into inputs, in order. A folder stands for every file of its tree,
// found as a folder dropped on the window's list is; a folder that can't be read is refused.
QList<Input> collectInputs(const QList<QByteArray>& files);

// Processes every input into the output folder; returns the exit status. Failures go to `err`,
// one line per file; a progress line is drawn on `err` only when `progressLine` is true.
// With `dryRun` nothing is written: each input that would be written is printed on `out`
// with its output path, and every refusal is reported as a real run would.
int run(const Options& options, std::FILE* err, bool progressLine, std::FILE* out = stdout);

// Takes the last run back; each file left alone or that failed is named on `err`. Returns the
// exit status: 0 when every file was put back, 1 otherwise.
int undoLastRun(std::FILE* err);

} // namespace cindral::cli
