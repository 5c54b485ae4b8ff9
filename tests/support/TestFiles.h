#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Small file helpers shared by the test programs.
namespace cindral::test {

// A file's bytes, or a marker no test text contains, so a missing file fails a comparison.
inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

inline bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace cindral::test
