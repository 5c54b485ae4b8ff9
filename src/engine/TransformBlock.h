#pragma once

#include "RemoveOptions.h"
#include "TextEncoding.h"

#include <QByteArrayView>

#include <functional>

namespace cindral {

// Called once per line under Option3, before the line is handled: line counts from 1.
using LineProgress = std::function<void(qint64 line, qint64 lineCount)>;

// The whole-text transformation. Bytes in, bytes out: every byte that the choice does not
// remove or replace comes back unchanged. It is the reference the streamed file job must equal.
QByteArray TransformBlock(QByteArrayView text, const RemoveChoice& choice,
                          const LineProgress& progress = {});

// The same for a text in `encoding`: under UTF-16 and UTF-32, on the text's code units, with the
// replacement written in that encoding (a mark at the start is a unit like any other and stays).
// Bytes that end the text short of a whole unit come back unchanged after the rest.
QByteArray TransformBlock(QByteArrayView text, TextEncoding encoding, const RemoveChoice& choice,
                          const LineProgress& progress = {});

// TransformBlock in the encoding that the text's start shows.
QByteArray TransformText(QByteArrayView text, const RemoveChoice& choice,
                         const LineProgress& progress = {});

// Sets *text to what replaces the searched text under Option1/Option2; false when the
// replacement position chooses none, and the text then passes unchanged.
bool ReplacementText(const RemoveChoice& choice, QByteArray* text);

// As ReplacementText, but false too when the replacement equals what it replaces: the choice
// then changes nothing, and a stream may pass the text through.
bool ChangingReplacementText(const RemoveChoice& choice, QByteArray* text);

} // namespace cindral
