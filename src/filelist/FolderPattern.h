#pragma once

#include <QString>

#include <vector>

namespace cindral {

// A wildcard pattern folded once, for matching many names ignoring case.
class FolderPattern
{
public:
    explicit FolderPattern(const QString& pattern);
    bool matches(const QString& name) const;

private:
    static bool globMatch(const std::vector<char32_t>& name, const std::vector<char32_t>& pattern,
                          size_t patternEnd);

    std::vector<char32_t> m_pattern;
    bool m_matchesAll = false;
    bool m_dotStarEnd = false;
};

} // namespace cindral
