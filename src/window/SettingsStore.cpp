/*
 * Reads and writes text values through a fresh QSettings on each call, and converts stored text to
 * a bool, a 16-bit integer or a bounded list position, throwing RuntimeError when the text is not
 * a finite number or is out of range.
 */
#include "SettingsStore.h"

#include "RuntimeError.h"

#include <QLocale>
#include <QSettings>

#include <cmath>

namespace cindral {

namespace {

const QString kGroup = QStringLiteral("Cindral");

double toNumber(const QString& text)
{
    bool ok = false;
    // The C locale reads "1.5" the same under any user locale; spaces around the text are trimmed
    // first.
    const double number = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(number))
        throw RuntimeError(QStringLiteral("Type mismatch"));
    return number;
}

} // namespace

QString SettingsStore::text(const QString& key, const QString& defaultText) const
{
    QSettings settings(QStringLiteral("Vexmoor"), QStringLiteral("Cindral"));
    settings.beginGroup(kGroup);
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return defaultText;
    // A hand-edited value with unquoted commas comes back as a list.
    if (value.metaType().id() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

void SettingsStore::setText(const QString& key, const QString& value)
{
    QSettings settings(QStringLiteral("Vexmoor"), QStringLiteral("Cindral"));
    settings.beginGroup(kGroup);
    settings.setValue(key, value);
    settings.endGroup();
    // sync writes the change out before this returns.
    settings.sync();
}

bool SettingsStore::toBool(const QString& text)
{
    const QString word = text.trimmed();
    if (word.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (word.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    // E.g. "0.0" gives false and "-2" gives true; "yes" throws Type mismatch.
    return toNumber(word) != 0.0;
}

qint16 SettingsStore::toInt16(const QString& text)
{
    // E.g. "2.5" becomes 2 and "3.5" becomes 4; "32767.4" rounds to 32767 and passes.
    const double rounded = std::nearbyint(toNumber(text)); // the default mode rounds half to even
    if (rounded < -32768.0 || rounded > 32767.0)
        throw RuntimeError(QStringLiteral("Overflow"));
    return static_cast<qint16>(rounded);
}

int SettingsStore::toListPosition(const QString& text, int last)
{
    const int position = toInt16(text);
    // With the default last of 3, "-1" through "3" pass, while "4" or "-2" throw.
    if (position < -1 || position > last)
        throw RuntimeError(QStringLiteral("Invalid property value"));
    return position;
}

} // namespace cindral
