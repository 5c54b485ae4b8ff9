#pragma once

#include "RemoveOptions.h"
#include "command_line.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace cindral::cli {

struct Options
{
    RemoveChoice choice;
    QByteArray outputFolder;  // as given, in the locale's encoding; empty with inPlace
    QList<QByteArray> files;  // as given, in the locale's encoding
    bool standardInput = false; // "-": read standard input, write standard output
    bool inPlace = false; // each output replaces its input, in the input's own folder
    bool dryRun = false;
    bool quiet = false;   // errors only: no progress line, no notes on skipped files
    bool verbose = false; // a line on standard output for each file written
    bool lines = false; // count the lines first and show them in the progress line
    bool hidden = false; // folder walks take names beginning with '.' too
    bool undoLastRun = false;
    bool help = false;
    bool version = false;
};

struct ParseResult
{
    Options options;
    QString error; // one line; empty when the arguments are usable
    bool ok() const { return error.isEmpty(); }
};

// The arguments after the program name.
ParseResult parseArguments(const QList<QByteArray>& args);

QString helpText();
QString versionText();

} // namespace cindral::cli
