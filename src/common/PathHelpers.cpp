/*
 * String helpers for '/'-separated paths, plus small file-system queries made through QFileInfo
 * and QStandardPaths.
 */
#include "PathHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace cindral {

bool PathExists(const QString& path)
{
    // An empty path counts as missing without asking the file system.
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool FolderExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QString FileNameOfPath(const QString& path)
{
    const qsizetype last = path.lastIndexOf(QLatin1Char('/'));
    return last < 0 ? path : path.mid(last + 1);
}

QString NameAfterLastBackslash(const QString& path)
{
    // When there is no '/', lastIndexOf gives -1, so mid(0) returns the whole path.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString CollapseDoubleBackslashes(const QString& path)
{
    QString out;
    out.reserve(path.size());
    for (const QChar c : path) {
        // A separator is dropped when the output already ends in one, so "a//b///c" gives "a/b/c".
        if (c == QLatin1Char('/') && out.endsWith(QLatin1Char('/')))
            continue;
        out.append(c);
    }
    return out;
}

QString GetSpecialFolderDir()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!FolderExists(dir))
        dir = QDir::homePath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QString OutputPathFor(const QString& folderText, const QString& inputPath)
{
    // "out/" and "x.csv" give "out//x.csv", which collapses to "out/x.csv".
    return CollapseDoubleBackslashes(folderText + QLatin1Char('/') + FileNameOfPath(inputPath));
}

bool NameRoundTrips(const QByteArray& localName)
{
    // Any byte the local codec can't decode comes back different, so the comparison fails.
    return QFile::encodeName(QFile::decodeName(localName)) == localName;
}

} // namespace cindral
