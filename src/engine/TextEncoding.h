#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace cindral {

// How a file's text is stored. Bytes is every 8-bit encoding and UTF-8: transformed byte by
// byte. The others are recognised by their byte-order mark and transformed in their own code
// units, so that a comma is the comma of that encoding and never a byte of another character.
enum class TextEncoding { Bytes, Utf16LE, Utf16BE, Utf32LE, Utf32BE };

// Bytes of a text's start that decide its encoding (the longest mark).
constexpr qsizetype EncodingSniffSize = 4;
// A NUL byte within this many bytes of a text's start, and no mark, makes a file binary.
constexpr qsizetype BinarySniffSize = 65536;

// From the text's first EncodingSniffSize bytes (or all of it when shorter). A UTF-32 LE mark
// also starts like a UTF-16 LE one and wins.
TextEncoding DetectEncoding(QByteArrayView start);

// Whether `start`, the first BinarySniffSize bytes of a file (or all of it when shorter), is
// not text: a NUL byte and none of the marks.
bool LooksBinary(QByteArrayView start);

// Bytes per code unit: 1, 2 or 4.
int CodeUnitSize(TextEncoding encoding);

// `text` (in the locale's encoding, as typed texts are kept) in `encoding`'s code units,
// without a mark.
QByteArray EncodeLocalText(const QByteArray& text, TextEncoding encoding);

// The description of a text of `encoding` whose size is not a whole number of code units.
QString NotValidTextDescription(TextEncoding encoding);

} // namespace cindral
