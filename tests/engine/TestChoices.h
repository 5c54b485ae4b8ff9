#pragma once

#include "RemoveOptions.h"

#include <QList>
#include <QString>

#include <random>
#include <string>

namespace cindral::test {

// Every option with every replacement, custom texts that contain what is searched for, custom
// texts around the longest that vector kernels take (32 bytes), and replacement positions that
// choose nothing.
inline QList<RemoveChoice> allChoices()
{
    QList<RemoveChoice> choices;
    for (const RemoveOption option : {RemoveOption::Option1, RemoveOption::Option2}) {
        for (const int replacement : {-1, 0, 1, 2, 4})
            choices.append({option, replacement, {}});
        for (const QByteArray& custom :
             {QByteArray(""), QByteArray(" | "), QByteArray(","), QByteArray(", "),
              QByteArray(",, ,"), QByteArray("\xc3\xa9\0x", 4), QByteArray(40, ',')})
            choices.append({option, ReplaceCustom, custom});
        for (const int length : {5, 16, 31, 32, 33})
            choices.append({option, ReplaceCustom, QByteArray("a, b\"").repeated(7).left(length)});
    }
    choices.append({RemoveOption::Option3, -1, {}});
    choices.append({RemoveOption::Option4, -1, {}});
    choices.append({RemoveOption::None, 0, {}});
    return choices;
}

// Options 1 and 2 limited to each quote state, with replacements that take each way through
// the kernels: removal, one byte, short and longer expansions (four bytes: a character outside
// the basic plane, which the code-unit encodings write as one unit or a surrogate pair), one
// too long for a vector.
inline QList<RemoveChoice> quotedChoices()
{
    QList<RemoveChoice> choices;
    for (const Where where : {Where::InsideQuotes, Where::OutsideQuotes}) {
        for (const RemoveOption option : {RemoveOption::Option1, RemoveOption::Option2}) {
            choices.append({option, ReplaceNothing, {}, where});
            choices.append({option, ReplaceSemiColon, {}, where});
            choices.append({option,
                            option == RemoveOption::Option1 ? ReplaceCommaSpace : ReplaceCustom,
                            "; ", where});
            for (const QByteArray& custom :
                 {QByteArray(" | "), QByteArray("\xf0\x9f\x98\x80"), QByteArray("<sep>"),
                  QByteArray(40, ',')})
                choices.append({option, ReplaceCustom, custom, where});
        }
    }
    return choices;
}

inline std::string describe(const RemoveChoice& choice)
{
    return "option " + std::to_string(int(choice.option)) + " replacement " +
           std::to_string(choice.replacement) + " custom '" + choice.customText.toStdString() +
           "' where " + std::to_string(int(choice.where));
}

// Texts over the bytes that matter, plus NUL and bytes above 127.
inline QByteArray randomText(std::mt19937& rng, qsizetype size)
{
    static const char alphabet[] = {',', ' ', '\r', '\n', '"', 'a', '\0', '\xe9', '\xff'};
    std::uniform_int_distribution<int> pick(0, int(sizeof alphabet) - 1);
    QByteArray text(size, Qt::Uninitialized);
    for (char& c : text)
        c = alphabet[pick(rng)];
    return text;
}

} // namespace cindral::test
