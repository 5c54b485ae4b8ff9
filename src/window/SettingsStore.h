#pragma once

#include <QString>

namespace cindral {

// The per-user settings: text values under organization "Vexmoor", application "Cindral",
// group "Cindral". No cache: every read goes to the store and every write reaches it at once.
class SettingsStore
{
public:
    // The stored text, or the default when the key is missing. Never writes.
    QString text(const QString& key, const QString& defaultText) const;
    void setText(const QString& key, const QString& value);

    // "True"/"False" in any case, or a number (non-zero is true); else "Type mismatch".
    static bool toBool(const QString& text);
    // A number rounded half to even; "Type mismatch" or "Overflow".
    static qint16 toInt16(const QString& text);
    // A list position: toInt16, then -1..last or "Invalid property value".
    static int toListPosition(const QString& text, int last = 3);

    static QString fromBool(bool value)
    {
        return value ? QStringLiteral("True") : QStringLiteral("False");
    }
};

} // namespace cindral
