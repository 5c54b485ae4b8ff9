/*
 * Computes each removal on a whole text at once. StreamTransformer must match these results byte
 * for byte. A byte text is transformed directly with QByteArray operations. A UTF-16 or UTF-32
 * text is widened into 32-bit code units, transformed with the same rules, and written back in its
 * own byte order, with a trailing partial unit kept as it was. ReplacementText and
 * ChangingReplacementText turn a choice into the replacement bytes that both paths use.
 */
#include "TransformBlock.h"

#include <QList>
#include <QtEndian>

#include <string>

namespace cindral {

bool ReplacementText(const RemoveChoice& choice, QByteArray* text)
{
    switch (choice.replacement) {
    case ReplaceNothing: *text = QByteArray(); return true;
    case ReplaceCommaSpace: *text = QByteArrayLiteral(", "); return true;
    case ReplaceSemiColon: *text = QByteArrayLiteral(";"); return true;
    case ReplaceCustom: *text = choice.customText; return true;
    // An unknown replacement kind gives false, and the callers then leave the text unchanged.
    default: return false;
    }
}

bool ChangingReplacementText(const RemoveChoice& choice, QByteArray* text)
{
    if (!ReplacementText(choice, text))
        return false;
    switch (choice.option) {
    // False when the replacement equals what it replaces: Option1 with ",", or Option2 with
    // ReplaceCommaSpace. Options 3 and 4 use no replacement and always give false.
    case RemoveOption::Option1: return *text != ",";
    case RemoveOption::Option2: return *text != ", ";
    default: return false;
    }
}

namespace {

// Lines end in an LF, a CR LF or a CR that no LF follows; each loses its trailing commas and
// ends in CR LF, but for the last, which ends the text. An empty text has no lines.
template <typename Char>
std::basic_string<Char> removeTrailingCommas(std::basic_string_view<Char> text,
                                             const LineProgress& progress)
{
    std::basic_string<Char> result;
    if (text.empty())
        return result;
    QList<std::basic_string_view<Char>> lines;
    size_t from = 0;
    // A CR directly followed by an LF is one break: i skips the LF. "a,\r\nb,,\rc" splits into
    // "a,", "b,," and "c", giving "a\r\nb\r\nc".
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != Char('\r') && text[i] != Char('\n'))
            continue;
        lines.append(text.substr(from, i - from));
        if (text[i] == Char('\r') && i + 1 < text.size() && text[i + 1] == Char('\n'))
            ++i;
        from = i + 1;
    }
    // The part after the last break is a line too, even when empty: "a\n" gives lines "a" and "",
    // so the result "a\r\n" keeps its final break.
    lines.append(text.substr(from));
    const qint64 lineCount = lines.size();
    // Each bare LF or lone CR grows by one byte, so the text size plus the line count is enough.
    result.reserve(text.size() + size_t(lineCount));
    for (qint64 k = 0; k < lineCount; ++k) {
        // Progress is reported once per line, numbered from 1, before that line is written.
        if (progress)
            progress(k + 1, lineCount);
        std::basic_string_view<Char> line = lines[k];
        while (!line.empty() && line.back() == Char(','))
            line.remove_suffix(1);
        result += line;
        if (k + 1 < lineCount) {
            result += Char('\r');
            result += Char('\n');
        }
    }
    return result;
}

QByteArray removeTrailingCommas(QByteArrayView text, const LineProgress& progress)
{
    const std::string result =
        removeTrailingCommas(std::string_view(text.data(), size_t(text.size())), progress);
    return QByteArray(result.data(), qsizetype(result.size()));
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
    // Everywhere replaces every match, without overlaps, from left to right.
    default: return text.toByteArray().replace(pattern, replacement);
    }
}

// The code units of a UTF-16 or UTF-32 text (whole ones only), each widened to 32 bits.
std::u32string unitsOf(QByteArrayView text, TextEncoding encoding)
{
    const int size = CodeUnitSize(encoding);
    std::u32string units;
    units.reserve(size_t(text.size() / size));
    // The loop stops before a partial unit at the end, so at most size - 1 bytes are not read.
    for (qsizetype i = 0; i + size <= text.size(); i += size) {
        const char* p = text.data() + i;
        switch (encoding) {
        case TextEncoding::Utf16LE: units += qFromLittleEndian<quint16>(p); break;
        case TextEncoding::Utf16BE: units += qFromBigEndian<quint16>(p); break;
        case TextEncoding::Utf32LE: units += qFromLittleEndian<quint32>(p); break;
        case TextEncoding::Utf32BE: units += qFromBigEndian<quint32>(p); break;
        case TextEncoding::Bytes: break;
        }
    }
    return units;
}

QByteArray bytesOf(const std::u32string& units, TextEncoding encoding)
{
    const int size = CodeUnitSize(encoding);
    // Narrowing to quint16 keeps each UTF-16 unit whole, since every unit came from 16 bits or
    // from the replacement's UTF-16 units.
    QByteArray bytes(qsizetype(units.size()) * size, Qt::Uninitialized);
    char* p = bytes.data();
    for (const char32_t u : units) {
        switch (encoding) {
        case TextEncoding::Utf16LE: qToLittleEndian(quint16(u), p); break;
        case TextEncoding::Utf16BE: qToBigEndian(quint16(u), p); break;
        case TextEncoding::Utf32LE: qToLittleEndian(quint32(u), p); break;
        case TextEncoding::Utf32BE: qToBigEndian(quint32(u), p); break;
        case TextEncoding::Bytes: break;
        }
        p += size;
    }
    return bytes;
}

std::u32string replaceAll(const std::u32string& text, std::u32string_view search,
                          const std::u32string& replacement)
{
    std::u32string result;
    size_t from = 0;
    // Matches are taken from left to right without overlaps; the text between them is copied.
    for (size_t at; (at = text.find(search, from)) != std::u32string::npos;
         from = at + search.size()) {
        result.append(text, from, at - from);
        result += replacement;
    }
    result.append(text, from);
    return result;
}

// As replaceWhere, on code units.
std::u32string replaceUnitsWhere(const std::u32string& text, std::u32string_view pattern,
                                 const std::u32string& replacement, Where where)
{
    if (where == Where::Everywhere)
        return replaceAll(text, pattern, replacement);
    const bool takeInside = where == Where::InsideQuotes;
    std::u32string result;
    bool inside = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t u = text[i];
        if (u == U'"')
            inside = !inside;
        if (u == U',' && inside == takeInside &&
            std::u32string_view(text).substr(i).starts_with(pattern)) {
            result += replacement;
            i += pattern.size() - 1;
        } else {
            result += u;
        }
    }
    return result;
}

} // namespace

QByteArray TransformBlock(QByteArrayView text, TextEncoding encoding, const RemoveChoice& choice,
                          const LineProgress& progress)
{
    if (encoding == TextEncoding::Bytes)
        return TransformBlock(text, choice, progress);
    const qsizetype whole = text.size() / CodeUnitSize(encoding) * CodeUnitSize(encoding);
    const std::u32string units = unitsOf(text.first(whole), encoding);
    QByteArray replacement;
    std::u32string result = units;
    switch (choice.option) {
    case RemoveOption::Option1:
        if (ReplacementText(choice, &replacement))
            result = replaceUnitsWhere(units, U",",
                                       unitsOf(EncodeLocalText(replacement, encoding), encoding),
                                       choice.where);
        break;
    case RemoveOption::Option2:
        if (ReplacementText(choice, &replacement))
            result = replaceUnitsWhere(units, U", ",
                                       unitsOf(EncodeLocalText(replacement, encoding), encoding),
                                       choice.where);
        break;
    case RemoveOption::Option3:
        result = removeTrailingCommas(std::u32string_view(units), progress);
        break;
    case RemoveOption::Option4:
        // Every quotation mark unit goes, wherever it stands.
        result = replaceAll(units, U"\"", {});
        break;
    case RemoveOption::None:
        break;
    }
    return bytesOf(result, encoding) + text.sliced(whole).toByteArray();
}

QByteArray TransformText(QByteArrayView text, const RemoveChoice& choice,
                         const LineProgress& progress)
{
    // A byte-order mark stays in the text and passes through, since it is neither a comma nor a
    // quotation mark.
    return TransformBlock(text, DetectEncoding(text), choice, progress);
}

QByteArray TransformBlock(QByteArrayView text, const RemoveChoice& choice,
                          const LineProgress& progress)
{
    QByteArray replacement;
    switch (choice.option) {
    case RemoveOption::Option1:
        // With no replacement text the text is copied unchanged by the return after the switch.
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
        // Every quote byte is removed, whatever the quote state.
        return text.toByteArray().replace(QByteArrayView("\""), QByteArrayView());
    case RemoveOption::None:
        break;
    }
    return text.toByteArray();
}

} // namespace cindral
