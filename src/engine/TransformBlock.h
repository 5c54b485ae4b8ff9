#pragma once

#include "RemoveOptions.h"

#include <QByteArrayView>

#include <functional>

namespace cindral {

// Called once per line under Option3, before the line is handled: line counts from 1.
using LineProgress = std::function<void(qint64 line, qint64 lineCount)>;

// The whole-text transformation. Bytes in, bytes out: every byte that the choice does not
// remove or replace comes back unchanged. It is the reference the streamed file job must equal.
QByteArray TransformBlock(QByteArrayView text, const RemoveChoice& choice,
                          const LineProgress& progress = {});

// Sets *text to what replaces the searched text under Option1/Option2; false when the
// replacement position chooses none, and the text then passes unchanged.
bool ReplacementText(const RemoveChoice& choice, QByteArray* text);

} // namespace cindral
