/*
 * Splits raw argument bytes into options and operands the way GNU getopt_long does, and quotes
 * names for messages. splitCommandLine walks the arguments once. It resolves long names through
 * findLong (an exact match, or a prefix that only one spec starts with) and single letters through
 * findShort, and appends each option found, with its value, to the CommandLine. The first error
 * ends the walk and keeps the options read before it. has, count, value and first then query that
 * list by the spec's long name, not by what was typed, so "--he" and "-h" both count as "help".
 */
#include "command_line.h"

#include <QRegularExpression>
#include <QStringList>

namespace cindral::app {

bool CommandLine::has(const char* longName) const
{
    return count(longName) > 0;
}

int CommandLine::count(const char* longName) const
{
    int n = 0;
    // Each entry adds one, so an option given three times counts 3.
    for (const GivenOption& o : options)
        n += qstrcmp(o.spec->longName, longName) == 0;
    return n;
}

QByteArray CommandLine::value(const char* longName) const
{
    // Searched from the end so that the last one given wins. An option never given and one given
    // with an empty value ("--name=") both give an empty array.
    for (auto it = options.crbegin(); it != options.crend(); ++it) {
        if (qstrcmp(it->spec->longName, longName) == 0)
            return it->value;
    }
    return QByteArray();
}

const OptionSpec* CommandLine::first(std::initializer_list<const char*> longNames) const
{
    // The given options form the outer loop, so the earliest one on the command line wins whatever
    // the order of longNames. For "--version --help" asked with {"help", "version"}, the result is
    // version's spec.
    for (const GivenOption& o : options) {
        for (const char* name : longNames) {
            if (qstrcmp(o.spec->longName, name) == 0)
                return o.spec;
        }
    }
    return nullptr;
}

namespace {

QString local(const QByteArray& bytes)
{
    return QString::fromLocal8Bit(bytes);
}

// The option `name` names: an exact match, or the only option it is a prefix of.
const OptionSpec* findLong(const QByteArray& name, std::span<const OptionSpec> specs, QString* error)
{
    // An exact match returns at once, even when it is also a prefix of a longer name. An empty
    // name (from "--=x") is a prefix of every spec, so it is ambiguous whenever there are two or
    // more specs.
    QList<const OptionSpec*> candidates;
    for (const OptionSpec& spec : specs) {
        const QByteArray full(spec.longName);
        if (full == name)
            return &spec;
        if (full.startsWith(name))
            candidates.append(&spec);
    }
    if (candidates.size() == 1)
        return candidates.first();
    if (candidates.isEmpty()) {
        *error = QStringLiteral("unrecognized option '--%1'").arg(local(name));
    } else {
        // Every candidate is listed in spec order, in getopt's message form.
        QStringList names;
        for (const OptionSpec* spec : std::as_const(candidates))
            names.append(QStringLiteral("'--%1'").arg(QLatin1String(spec->longName)));
        *error = QStringLiteral("option '--%1' is ambiguous; possibilities: %2")
                     .arg(local(name), names.join(u' '));
    }
    return nullptr;
}

const OptionSpec* findShort(char c, std::span<const OptionSpec> specs)
{
    for (const OptionSpec& spec : specs) {
        // The nonzero test keeps specs that have no short form out of the search.
        if (spec.shortName && spec.shortName == c)
            return &spec;
    }
    return nullptr;
}

} // namespace

CommandLine splitCommandLine(const QList<QByteArray>& args, std::span<const OptionSpec> specs)
{
    CommandLine result;
    QString& error = result.error;
    // Set by "--". From then on every argument, even "--help", is an operand.
    bool onlyOperands = false;
    for (qsizetype i = 0; i < args.size() && error.isEmpty(); ++i) {
        const QByteArray& arg = args[i];
        // A lone "-" and any argument not starting with '-' are operands, wherever they stand
        // among the options.
        if (onlyOperands || arg == "-" || !arg.startsWith('-')) {
            result.operands.append(arg);
        } else if (arg == "--") {
            onlyOperands = true;
        } else if (arg.startsWith("--")) {
            const qsizetype eq = arg.indexOf('=');
            // The name lies between "--" and the first '='. For "--help=x", eq is 6, so mid(2, 4)
            // gives "help" and the value is "x".
            const QByteArray name = arg.mid(2, eq < 0 ? -1 : eq - 2);
            const OptionSpec* spec = findLong(name, specs, &error);
            // findLong has already written the error. The break and the loop's error test both end
            // the walk.
            if (!spec)
                break;
            QByteArray value;
            if (!spec->takesValue) {
                if (eq >= 0) {
                    error = QStringLiteral("option '--%1' doesn't allow an argument")
                                .arg(QLatin1String(spec->longName));
                    break;
                }
            } else if (eq >= 0) {
                value = arg.mid(eq + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i]; // taken as it is, also when it begins with '-'
            } else {
                error = QStringLiteral("option '--%1' requires an argument")
                            .arg(QLatin1String(spec->longName));
                break;
            }
            result.options.append({spec, value});
        } else {
            // A cluster is read letter by letter. Flags go on to the next letter. A letter that
            // takes a value takes the rest of the cluster, or else the next argument, and the
            // cluster ends there. For "-ab" with b taking a value and "-b" alone last, a is a flag
            // and b then reports a missing argument.
            for (qsizetype k = 1; k < arg.size(); ++k) {
                const char c = arg[k];
                const OptionSpec* spec = findShort(c, specs);
                if (!spec) {
                    // The options from earlier letters of the cluster stay in the result. The
                    // non-empty error stops the outer loop too.
                    error = QStringLiteral("invalid option -- '%1'").arg(local(QByteArray(1, c)));
                    break;
                }
                if (!spec->takesValue) {
                    result.options.append({spec, QByteArray()});
                    continue;
                }
                if (k + 1 < arg.size()) {
                    result.options.append({spec, arg.mid(k + 1)});
                } else if (i + 1 < args.size()) {
                    result.options.append({spec, args[++i]});
                } else {
                    error = QStringLiteral("option requires an argument -- '%1'")
                                .arg(QLatin1Char(c));
                }
                // Reached only by a letter that takes a value, found or missing: nothing after it
                // in the cluster is read as a letter.
                break;
            }
        }
    }
    return result;
}

QString quoteName(const QString& name)
{
    // What a shell would read as something else than one word of the name.
    static const QString special = QStringLiteral(" \t\n'\"\\`$&|;<>()[]{}*?!#");
    // An empty name is never plain, so it comes out as "''". A leading '~' would be expanded by a
    // shell.
    bool plain = !name.isEmpty() && !name.startsWith(u'~');
    for (const QChar c : name) {
        if (!plain)
            break;
        plain = !special.contains(c) && c.category() != QChar::Other_Control;
    }
    if (plain)
        return name;
    if (!name.contains(u'\''))
        return u'\'' + name + u'\'';
    // Double quotes are used only when none of the characters a shell still treats specially
    // inside them ('"', '$', '`', '\') occurs. For example it's becomes "it's".
    if (!name.contains(QRegularExpression(QStringLiteral("[\"$`\\\\]"))))
        return u'"' + name + u'"';
    QString quoted = name;
    // Each quote closes the single-quoted text, adds an escaped quote and reopens it: a'$ becomes
    // 'a'\''$'.
    quoted.replace(u'\'', QLatin1String("'\\''"));
    return u'\'' + quoted + u'\'';
}

} // namespace cindral::app
