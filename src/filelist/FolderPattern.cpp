#include "FolderPattern.h"

namespace cindral {

namespace {

constexpr size_t kNone = size_t(-1);

std::vector<char32_t> folded(const QString& text)
{
    // Whole code points, so '?' never matches half of a surrogate pair.
    const QString f = text.toCaseFolded();
    std::vector<char32_t> out;
    out.reserve(size_t(f.size()));
    for (qsizetype i = 0; i < f.size(); ++i) {
        const QChar c = f.at(i);
        if (c.isHighSurrogate() && i + 1 < f.size() && f.at(i + 1).isLowSurrogate())
            out.push_back(QChar::surrogateToUcs4(c, f.at(++i)));
        else
            out.push_back(c.unicode());
    }
    return out;
}

} // namespace

FolderPattern::FolderPattern(const QString& pattern) : m_pattern(folded(pattern))
{
    m_matchesAll = pattern == QLatin1String("*") || pattern == QLatin1String("*.*");
    m_dotStarEnd = pattern.endsWith(QLatin1String(".*"));
}

bool FolderPattern::matches(const QString& name) const
{
    if (m_matchesAll)
        return true;
    const std::vector<char32_t> n = folded(name);
    if (globMatch(n, m_pattern, m_pattern.size()))
        return true;
    // The wildcard rule users know: "name.*" also finds "name" without an extension.
    return m_dotStarEnd && globMatch(n, m_pattern, m_pattern.size() - 2);
}

bool FolderPattern::globMatch(const std::vector<char32_t>& name,
                              const std::vector<char32_t>& pattern, size_t patternEnd)
{
    // Only the last '*' is ever backtracked to, so no pattern makes this exponential.
    size_t n = 0, p = 0;
    size_t starP = kNone, starN = 0;
    while (n < name.size()) {
        if (p < patternEnd && pattern[p] == U'*') {
            starP = p++;
            starN = n;
        } else if (p < patternEnd && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (starP != kNone) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < patternEnd && pattern[p] == U'*')
        ++p;
    return p == patternEnd;
}

} // namespace cindral
