#pragma once

#include <QString>

// Small path and file-system routines used throughout. Paths use '/' as the separator.
namespace cindral {

// True when the path names anything that exists (file or folder, links followed).
bool PathExists(const QString& path);

// True when the path is a folder (links followed); false for files, missing and empty paths.
bool FolderExists(const QString& path);

// The text after the last separator; the whole path when it has none.
QString FileNameOfPath(const QString& path);

// Same result as FileNameOfPath, found by reverse search; empty for a path ending in '/'.
QString NameAfterLastBackslash(const QString& path);

// Every run of separators collapsed to one, a leading run too (Linux has no UNC prefix).
QString CollapseDoubleBackslashes(const QString& path);

// The user's desktop folder with a trailing '/'; the home folder when there is no desktop.
QString GetSpecialFolderDir();

// The output path of an input: folder text, a separator, the input's file name, collapsed.
// A folder text with or without a trailing separator gives the same path.
QString OutputPathFor(const QString& folderText, const QString& inputPath);

// True when the local 8-bit name survives decoding to QString and encoding back unchanged.
// A name that does not can't be opened through Qt and counts as a name with bad characters.
bool NameRoundTrips(const QByteArray& localName);

} // namespace cindral
