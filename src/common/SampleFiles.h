#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

// The scrambled record of the sample files kept in the settings under "Snapshot".
namespace cindral {

// Adds the key byte by byte (cycling the key), wrapping by 255 so that codes 1..255 never
// become 0. An empty key leaves the text unchanged.
QByteArray ScrambleText(QByteArrayView text, QByteArrayView key);

// The reverse of ScrambleText; a 0 in the original text comes back as 255.
QByteArray UnscrambleText(QByteArrayView text, QByteArrayView key);

inline constexpr char SampleKey[] = "lanthorn";

// The stored form of the record: the paths joined by "|", as UTF-8, scrambled, one character
// per byte. No paths give the empty text.
QString SampleSnapshot(const QStringList& samplePaths);

// The paths of a stored record, split at "|"; the empty text gives none.
QStringList SamplePathsFromSnapshot(const QString& stored);

} // namespace cindral
