/*
 * Recognises a text's encoding by its byte-order mark, flags binary files by a NUL byte near the
 * start, gives code-unit sizes, and re-encodes locale text into UTF-16 or UTF-32 units of either
 * byte order. DetectEncoding feeds both LooksBinary and the text transforms; EncodeLocalText is
 * used for replacement texts so that they match the text's encoding.
 */
#include "TextEncoding.h"

#include <QList>

#include <algorithm>
#include <cstring>

namespace cindral {

TextEncoding DetectEncoding(QByteArrayView start)
{
    const auto startsWith = [&](const char* mark, qsizetype size) {
        return start.size() >= size && std::memcmp(start.data(), mark, size_t(size)) == 0;
    };
    // The four-byte marks are tested before the two-byte ones.
    if (startsWith("\xff\xfe\0\0", 4))
        return TextEncoding::Utf32LE;
    if (startsWith("\0\0\xfe\xff", 4))
        return TextEncoding::Utf32BE;
    if (startsWith("\xff\xfe", 2))
        return TextEncoding::Utf16LE;
    if (startsWith("\xfe\xff", 2))
        return TextEncoding::Utf16BE;
    return TextEncoding::Bytes;
}

bool LooksBinary(QByteArrayView start)
{
    start = start.first(std::min(start.size(), BinarySniffSize));
    // A text with a mark is never binary, since UTF-16 and UTF-32 text is full of NUL bytes.
    return DetectEncoding(start) == TextEncoding::Bytes &&
           std::memchr(start.data(), 0, size_t(start.size())) != nullptr;
}

int CodeUnitSize(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE:
        return 2;
    case TextEncoding::Utf32LE:
    case TextEncoding::Utf32BE:
        return 4;
    case TextEncoding::Bytes:
        break;
    }
    return 1;
}

QByteArray EncodeLocalText(const QByteArray& text, TextEncoding encoding)
{
    if (encoding == TextEncoding::Bytes)
        return text;
    const QString unicode = QString::fromLocal8Bit(text);
    const bool bigEndian = encoding == TextEncoding::Utf16BE || encoding == TextEncoding::Utf32BE;
    QByteArray encoded;
    const auto put = [&](char32_t unit, int size) {
        for (int i = 0; i < size; ++i) {
            // Big-endian puts the high byte first: a comma, U+002C, in UTF-16BE is 00 2C, and in
            // UTF-16LE is 2C 00.
            const int shift = 8 * (bigEndian ? size - 1 - i : i);
            encoded.append(char((unit >> shift) & 0xff));
        }
    };
    if (CodeUnitSize(encoding) == 2) {
        // UTF-16 takes QString's own units, so a character outside the BMP comes out as its
        // surrogate pair; UTF-32 takes whole code points.
        for (const QChar c : unicode)
            put(c.unicode(), 2);
    } else {
        for (const char32_t c : unicode.toUcs4())
            put(c, 4);
    }
    return encoded;
}

QString NotValidTextDescription(TextEncoding encoding)
{
    // Both 2 and 4 bytes need a description; Bytes never has a partial unit.
    return CodeUnitSize(encoding) == 4 ? QStringLiteral("Not valid UTF-32 text")
                                       : QStringLiteral("Not valid UTF-16 text");
}

} // namespace cindral
