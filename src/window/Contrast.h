#pragma once

#include <QColor>

namespace cindral {

// WCAG contrast ratio of two opaque colours, 1 to 21.
double ContrastRatio(const QColor& a, const QColor& b);

// `colour`, moved towards black or white (whichever gets there) until it stands out from
// `background` by at least `ratio`; unchanged when it already does.
QColor WithContrast(const QColor& colour, const QColor& background, double ratio);

// Whether a background is dark: darker than mid grey.
bool IsDark(const QColor& background);

} // namespace cindral
