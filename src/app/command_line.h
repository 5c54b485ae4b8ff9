#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <span>

namespace cindral::app {

// One option a program knows, as getopt_long sees it.
struct OptionSpec
{
    const char* longName; // without the leading "--"
    char shortName;       // or 0
    bool takesValue;
};

struct GivenOption
{
    const OptionSpec* spec;
    QByteArray value; // empty for a flag
};

// A command line split as GNU getopt_long does it: options anywhere, "-" an operand, "--" ends
// the options, short options clustered ("-nq", "-ofolder"), a long option's value after "=" or
// in the next argument, and a long option known by any prefix that names only it.
struct CommandLine
{
    QList<GivenOption> options; // in order, up to the first error
    QList<QByteArray> operands;
    QString error; // getopt's wording, one line; empty when every option was understood

    bool has(const char* longName) const;
    QByteArray value(const char* longName) const; // the last one given
    int count(const char* longName) const;
    // The first of these options given, or null.
    const OptionSpec* first(std::initializer_list<const char*> longNames) const;
};

CommandLine splitCommandLine(const QList<QByteArray>& args, std::span<const OptionSpec> specs);

// A name in a message, quoted as coreutils quotes it: as it is when that is unambiguous, else
// in single quotes ("'my file.csv'", "''").
QString quoteName(const QString& name);

} // namespace cindral::app
