#include "TransformBlock.h"

#include <QList>

namespace cindral {

bool ReplacementText(const RemoveChoice& choice, QByteArray* text)
{
    switch (choice.replacement) {
    case ReplaceNothing: *text = QByteArray(); return true;
    case ReplaceCommaSpace: *text = QByteArrayLiteral(", "); return true;
    case ReplaceSemiColon: *text = QByteArrayLiteral(";"); return true;
    case ReplaceCustom: *text = choice.customText; return true;
    default: return false;
    }
}

namespace {

QByteArray removeTrailingCommas(QByteArrayView text, const LineProgress& progress)
{
    QByteArray noCr;
    noCr.reserve(text.size());
    for (const char c : text) {
        if (c != '\r')
            noCr.append(c);
    }
    if (noCr.isEmpty())
        return noCr;

    const QList<QByteArray> lines = noCr.split('\n');
    const qint64 lineCount = lines.size();
    QByteArray result;
    result.reserve(noCr.size() + lineCount);
    for (qint64 k = 0; k < lineCount; ++k) {
        if (progress)
            progress(k + 1, lineCount);
        QByteArrayView line = lines[k];
        while (!line.isEmpty() && line.back() == ',')
            line.chop(1);
        result.append(line);
        result.append("\r\n", 2);
    }
    result.chop(2);
    return result;
}

// Each `pattern` (a comma first) whose comma is inside quoted fields, or outside them, becomes
// `replacement`. Every quotation mark toggles the state, over the whole text.
QByteArray replaceQuoted(QByteArrayView text, QByteArrayView pattern, QByteArrayView replacement,
                         bool takeInside)
{
    QByteArray result;
    result.reserve(text.size());
    bool inside = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"')
            inside = !inside;
        if (c == ',' && inside == takeInside && text.sliced(i).startsWith(pattern)) {
            result.append(replacement);
            i += pattern.size() - 1;
        } else {
            result.append(c);
        }
    }
    return result;
}

QByteArray replaceWhere(QByteArrayView text, QByteArrayView pattern, QByteArrayView replacement,
                        Where where)
{
    switch (where) {
    case Where::InsideQuotes: return replaceQuoted(text, pattern, replacement, true);
    case Where::OutsideQuotes: return replaceQuoted(text, pattern, replacement, false);
    default: return text.toByteArray().replace(pattern, replacement);
    }
}

} // namespace

QByteArray TransformBlock(QByteArrayView text, const RemoveChoice& choice,
                          const LineProgress& progress)
{
    QByteArray replacement;
    switch (choice.option) {
    case RemoveOption::Option1:
        if (!ReplacementText(choice, &replacement))
            break;
        return replaceWhere(text, ",", replacement, choice.where);
    case RemoveOption::Option2:
        if (!ReplacementText(choice, &replacement))
            break;
        return replaceWhere(text, ", ", replacement, choice.where);
    case RemoveOption::Option3:
        return removeTrailingCommas(text, progress);
    case RemoveOption::Option4:
        return text.toByteArray().replace(QByteArrayView("\""), QByteArrayView());
    case RemoveOption::None:
        break;
    }
    return text.toByteArray();
}

} // namespace cindral
