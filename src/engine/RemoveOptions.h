#pragma once

#include <QByteArray>

namespace cindral {

// Option1 commas, Option2 comma-spaces, Option3 trailing commas, Option4 quotation marks.
enum class RemoveOption { None, Option1, Option2, Option3, Option4 };

// Replacement positions of the lists that belong to Option1 and Option2.
enum Replacement { ReplaceNothing = 0, ReplaceCommaSpace = 1, ReplaceSemiColon = 2, ReplaceCustom = 3 };

// Which commas (Option1) or comma-spaces (Option2) are taken, by the quote state of the comma: a
// double quotation mark toggles it, over the whole text. The stored values of the setting.
enum class Where { Everywhere = 0, InsideQuotes = 1, OutsideQuotes = 2 };

struct RemoveChoice
{
    RemoveOption option = RemoveOption::None;
    int replacement = -1;            // a Replacement; anything else leaves the text unchanged
    QByteArray customText;           // already in the locale's encoding
    Where where = Where::Everywhere; // Option1 and Option2 only
};

// The unit of reading; results never depend on it.
constexpr qsizetype ReadBlockSize = 65536;

} // namespace cindral
