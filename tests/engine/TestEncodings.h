#pragma once

#include "TextEncoding.h"

#include <QString>
#include <QStringEncoder>

#include <random>
#include <string>

namespace cindral::test {

inline const TextEncoding unitEncodings[] = {TextEncoding::Utf16LE, TextEncoding::Utf16BE,
                                             TextEncoding::Utf32LE, TextEncoding::Utf32BE};

inline std::string nameOf(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf16LE:
        return "UTF-16 LE";
    case TextEncoding::Utf16BE:
        return "UTF-16 BE";
    case TextEncoding::Utf32LE:
        return "UTF-32 LE";
    case TextEncoding::Utf32BE:
        return "UTF-32 BE";
    case TextEncoding::Bytes:
        break;
    }
    return "bytes";
}

// `text` in `encoding`, by Qt's own encoder (which adds no mark of its own).
inline QByteArray encoded(const QString& text, TextEncoding encoding)
{
    QStringConverter::Encoding to = QStringConverter::Utf8;
    switch (encoding) {
    case TextEncoding::Utf16LE:
        to = QStringConverter::Utf16LE;
        break;
    case TextEncoding::Utf16BE:
        to = QStringConverter::Utf16BE;
        break;
    case TextEncoding::Utf32LE:
        to = QStringConverter::Utf32LE;
        break;
    case TextEncoding::Utf32BE:
        to = QStringConverter::Utf32BE;
        break;
    case TextEncoding::Bytes:
        break;
    }
    QStringEncoder encoder(to);
    return encoder.encode(text);
}

// Characters whose code units hold the bytes of a comma, space, quotation mark, CR or LF
// (U+2C2C, U+2C20, U+0A0D, U+0D0A, U+2022, U+10002C...), beside the characters that matter and
// a character outside the basic plane.
inline QString randomUnicodeText(std::mt19937& rng, qsizetype length)
{
    static const char32_t alphabet[] = {
        U',',      U' ',          U'\r',         U'\n',     U'"',      U'a',
        U'\0',     U'\u00e9',     U'\u2c2c',     U'\u2c20', U'\u0a0d', U'\u0d0a',
        U'\u2022', U'\U0010002c', U'\U0001f600', U'\ufeff', U'\u0a2c', U'\u2200'};
    std::uniform_int_distribution<int> pick(0, int(std::size(alphabet)) - 1);
    QString text;
    for (qsizetype i = 0; i < length; ++i) {
        const char32_t c = alphabet[pick(rng)];
        text.append(QString::fromUcs4(&c, 1));
    }
    return text;
}

} // namespace cindral::test
