/*
 * Measures colours by WCAG relative luminance and uses it three ways: the ratio between two
 * colours, a colour pushed towards black or white until it reaches a wanted ratio, and a
 * dark-background test. WithContrast calls ContrastRatio for every candidate it tries.
 */
#include "Contrast.h"

#include <algorithm>
#include <cmath>

namespace cindral {

namespace {

double luminance(const QColor& colour)
{
    const auto channel = [](double c) {
        // Linearises one sRGB channel in 0..1 before weighting, so white gets luminance 1 and
        // black 0.
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

QColor mix(const QColor& from, const QColor& to, double t)
{
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

} // namespace

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Brighter over darker keeps the ratio at least 1: white on black gives (1 + 0.05) / (0 +
    // 0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor WithContrast(const QColor& colour, const QColor& background, double ratio)
{
    if (ContrastRatio(colour, background) >= ratio)
        return colour;
    const QColor target =
        ContrastRatio(Qt::black, background) >= ContrastRatio(Qt::white, background) ? Qt::black
                                                                                       : Qt::white;
    // Twenty steps of 5% each; step 20 is the target itself, which is returned even if it still
    // falls short.
    for (int step = 1; step <= 20; ++step) {
        const QColor moved = mix(colour, target, step / 20.0);
        if (ContrastRatio(moved, background) >= ratio)
            return moved;
    }
    return target;
}

bool IsDark(const QColor& background)
{
    return luminance(background) < 0.18;
}

} // namespace cindral
