#pragma once

#include <QString>

#include <stdexcept>

namespace cindral {

// A run-time error with a short plain description ("Type mismatch", "File not found", ...).
// Trapped procedures report the description; helpers below the window only throw.
class RuntimeError : public std::runtime_error
{
public:
    explicit RuntimeError(const QString& description)
        : std::runtime_error(description.toStdString()), m_description(description)
    {
    }

    QString description() const { return m_description; }

private:
    QString m_description;
};

} // namespace cindral
