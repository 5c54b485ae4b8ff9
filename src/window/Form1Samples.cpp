#include "Form1.h"

#include "ErrorReport.h"
#include "FileListModel.h"
#include "FolderServices.h"
#include "PathHelpers.h"
#include "SampleFiles.h"

// The example files a new user can load. The record is made once, at the first start that
// finds samples, so files put into the folder later are never loaded.

namespace cindral {

namespace {

const QString kSnapshotKey = QStringLiteral("Snapshot");

QString samplesFolder(const QString& appDir)
{
    return appDir + QStringLiteral("/Samples");
}

} // namespace

void Form1::RecordSampleFiles()
{
    const QString folder = samplesFolder(m_appDir);
    QStringList paths;
    for (const QString& name : ListFilesInFolder(folder, QStringLiteral("*.*")))
        paths.append(folder + QLatin1Char('/') + name);
    // No samples store the empty text, so the next start looks again.
    m_settings.setText(kSnapshotKey, SampleSnapshot(paths));
}

void Form1::LoadSampleFiles(FileListModel& list)
{
    // A missing record reads as "False", which unscrambles to no existing path.
    const QString stored = m_settings.text(kSnapshotKey, SettingsStore::fromBool(false));
    for (const QString& path : SamplePathsFromSnapshot(stored)) {
        if (PathExists(path) && !ListHasItemText(list, path))
            list.append(path);
    }
    if (m_dialogs.question(QStringLiteral(
            "Would you like this software to open the folder where these sample files are stored "
            "(so that you can view them before working with them)?")))
        m_dialogs.openFolder(samplesFolder(m_appDir) + QLatin1Char('/'));
}

void Form1::PushButton9_Click()
{
    Trap trap(m_dialogs, QStringLiteral("Form1"), QStringLiteral("PushButton9_Click"));
    trap.step(100, [&] { LoadSampleFiles(*m_fileList); });
}

} // namespace cindral
