#include "LastRun.h"

#include "PlatformFile.h"
#include "PlatformKeep.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

// The record is a list of lines, one event each, fields split by tabs, paths percent-encoded:
//   K kept-name target     the old target was kept before it was replaced
//   N target reason        it could not be kept
//   C target               the target did not exist: the run creates it
//   W target size time     the new file is in place, with this size and modification time
//   A target               the replacement did not happen: forget the target
//   D folder               the run made this folder
// During a run the events are appended to "journal" as they happen, so that a run that stops
// half-way can be taken back for what it did; at its end "manifest" is written with only what
// took place, and the journal goes.

namespace cindral {

namespace {

const QString ManifestName = QStringLiteral("manifest");
const QString JournalName = QStringLiteral("journal");
const QString KeptFolder = QStringLiteral("kept");
// Held by a run or an undo for as long as it works on the record.
const QString LockName = QStringLiteral("lock");

void prepareLock(QLockFile& lock)
{
    // A run may take hours; only a lock whose process is gone is stale.
    lock.setStaleLockTime(0);
}

QByteArray encodePath(const QString& path)
{
    return QFile::encodeName(path).toPercentEncoding("/");
}

QString decodePath(const QByteArray& field)
{
    return QFile::decodeName(QByteArray::fromPercentEncoding(field));
}

// The name that identifies the file a target path stands for: links resolved, so that two
// spellings of one file share one entry and the file a link points to is the one put back.
QString resolvedTarget(const QString& target, bool exists)
{
    const QFileInfo info(target);
    if (exists) {
        const QString canonical = info.canonicalFilePath();
        if (!canonical.isEmpty())
            return canonical;
    }
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') + info.fileName();
}

// Moves the kept files aside at once, to be deleted on a thread of their own while the run goes
// on: deleting thousands of old files costs the file system time, which the run need not wait
// for. Leftovers of a process that stopped before it was done go the same way.
std::thread discardKeptInBackground(const QString& folder)
{
    const QString kept = folder + QLatin1Char('/') + KeptFolder;
    const QString aside = folder + QStringLiteral("/discarded-%1-%2")
                                       .arg(QCoreApplication::applicationPid())
                                       .arg(QDateTime::currentMSecsSinceEpoch());
    if (QFileInfo::exists(kept) && platform::renameOver(kept, aside) != 0)
        QDir(kept).removeRecursively();
    QFile::remove(folder + QLatin1Char('/') + JournalName);
    QFile::remove(folder + QLatin1Char('/') + ManifestName);
    const QStringList discarded =
        QDir(folder).entryList({QStringLiteral("discarded-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    if (discarded.isEmpty())
        return {};
    const auto removeAll = [folder, discarded] {
        for (const QString& name : discarded)
            QDir(folder + QLatin1Char('/') + name).removeRecursively();
    };
    try {
        return std::thread(removeAll);
    } catch (const std::system_error&) {
        removeAll();
        return {};
    }
}

void discardFolderContents(const QString& folder)
{
    QDir kept(folder + QLatin1Char('/') + KeptFolder);
    if (kept.exists())
        kept.removeRecursively();
    QFile::remove(folder + QLatin1Char('/') + JournalName);
    QFile::remove(folder + QLatin1Char('/') + ManifestName);
}

} // namespace

QString LastRunBusyText()
{
    return QStringLiteral("another Cindral run or undo is in progress");
}

QString LastRunFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Vexmoor/Cindral/last-run");
}

struct RunKeep::Entry
{
    LastRunEntry::Kind kind = LastRunEntry::NotKept;
    QString target;
    QString keptName;
    QString reason;
    platform::FileStamp written; // size -1 until the new file is in place
    bool dropped = false;
};

RunKeep::RunKeep(const QString& folder, qint64 copyLimit)
    : m_folder(folder), m_lock(folder + QLatin1Char('/') + LockName), m_copyLimit(copyLimit)
{
    if (!QDir().mkpath(folder + QLatin1Char('/') + KeptFolder)) {
        m_error = QStringLiteral("cannot create %1").arg(folder);
        return;
    }
    // Old versions of the user's files: for the user alone.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ExeOwner);
    prepareLock(m_lock);
    if (!m_lock.tryLock(0)) {
        m_error = m_lock.error() == QLockFile::LockFailedError
                      ? LastRunBusyText()
                      : QStringLiteral("cannot lock %1").arg(folder);
        return;
    }
    m_discard = discardKeptInBackground(folder);
    if (!QDir().mkpath(folder + QLatin1Char('/') + KeptFolder)) {
        m_error = QStringLiteral("cannot create %1").arg(folder);
        return;
    }
    const QByteArray journal = QFile::encodeName(folder + QLatin1Char('/') + JournalName);
    m_journal = ::open(journal.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC,
                       0600);
    if (m_journal < 0)
        m_error = platform::describeError(errno);
}

RunKeep::~RunKeep()
{
    finish();
    if (m_discard.joinable())
        m_discard.join();
    qDeleteAll(m_entries);
}

void RunKeep::journal(const QByteArray& line)
{
    // One write per event: a run cut short leaves whole lines, and at most a torn last one.
    const QByteArray text = line + '\n';
    (void)!::write(m_journal, text.constData(), size_t(text.size()));
}

RunKeep::Ticket RunKeep::beforeReplacing(const QString& target, bool exists)
{
    Ticket ticket;
    if (!isRecording())
        return ticket;
    const QString resolved = resolvedTarget(target, exists);
    {
        QMutexLocker lock(&m_mutex);
        if (m_finished)
            return ticket;
        const auto it = m_index.constFind(resolved);
        // Written before in this run: what was kept then is the file as it was before the run.
        if (it != m_index.constEnd() && !m_entries[it.value()]->dropped) {
            ticket.entry = it.value();
            return ticket;
        }
    }

    auto entry = std::make_unique<Entry>();
    entry->target = resolved;
    if (!exists) {
        entry->kind = LastRunEntry::Created;
    } else {
        const QString name = QString::number(m_nextKept.fetch_add(1));
        const QString kept = m_folder + QLatin1Char('/') + KeptFolder + QLatin1Char('/') + name;
        const int linkError = platform::hardLink(resolved, kept);
        if (linkError == 0) {
            entry->kind = LastRunEntry::Kept;
        } else {
            // Another file system, or one without hard links: a copy, while copies stay small.
            const qint64 size = platform::stampOf(resolved).size;
            const qint64 before = m_copied.fetch_add(std::max<qint64>(size, 0));
            if (size < 0) {
                entry->reason = platform::describeError(linkError);
            } else if (before + size >= m_copyLimit) {
                m_copied.fetch_sub(size);
                entry->reason = QStringLiteral("copies of old files would pass the limit");
            } else {
                entry->reason = platform::copyWithTimes(resolved, kept);
                if (!entry->reason.isEmpty())
                    m_copied.fetch_sub(size);
            }
            entry->kind = entry->reason.isEmpty() ? LastRunEntry::Kept : LastRunEntry::NotKept;
        }
        if (entry->kind == LastRunEntry::Kept)
            entry->keptName = name;
    }

    QMutexLocker lock(&m_mutex);
    if (m_finished) {
        if (!entry->keptName.isEmpty())
            platform::removeFile(m_folder + QLatin1Char('/') + KeptFolder + QLatin1Char('/') +
                                 entry->keptName);
        return ticket;
    }
    switch (entry->kind) {
    case LastRunEntry::Kept:
        journal("K\t" + entry->keptName.toLatin1() + '\t' + encodePath(resolved));
        break;
    case LastRunEntry::Created:
        journal("C\t" + encodePath(resolved));
        break;
    case LastRunEntry::NotKept:
        journal("N\t" + encodePath(resolved) + '\t' + entry->reason.toUtf8().toPercentEncoding());
        break;
    }
    ticket.entry = m_entries.size();
    ticket.first = true;
    m_index.insert(resolved, ticket.entry);
    m_entries.append(entry.release());
    return ticket;
}

void RunKeep::afterReplacing(const Ticket& ticket, bool replaced)
{
    if (ticket.entry < 0)
        return;
    QMutexLocker lock(&m_mutex);
    Entry* entry = m_entries[ticket.entry];
    if (replaced) {
        entry->written = platform::stampOf(entry->target);
        journal("W\t" + encodePath(entry->target) + '\t' +
                QByteArray::number(entry->written.size) + '\t' +
                QByteArray::number(entry->written.modifiedNs));
    } else if (ticket.first) {
        // The target still holds its old content: nothing to put back.
        entry->dropped = true;
        if (!entry->keptName.isEmpty())
            platform::removeFile(m_folder + QLatin1Char('/') + KeptFolder + QLatin1Char('/') +
                                 entry->keptName);
        journal("A\t" + encodePath(entry->target));
    }
}

void RunKeep::madeFolder(const QString& folder)
{
    if (!isRecording())
        return;
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    const QString path = canonical.isEmpty() ? info.absoluteFilePath() : canonical;
    QMutexLocker lock(&m_mutex);
    if (m_finished)
        return;
    journal("D\t" + encodePath(path));
    m_madeFolders.append(path);
}

namespace {

struct Record
{
    QList<LastRunEntry> entries;
    QStringList folders;
};

QByteArray manifestLines(const Record& record, const QString& folder)
{
    const QList<LastRunEntry>& entries = record.entries;
    const QString keptPrefix = folder + QLatin1Char('/') + KeptFolder + QLatin1Char('/');
    QByteArray text;
    for (const LastRunEntry& e : entries) {
        const QByteArray target = encodePath(e.target);
        switch (e.kind) {
        case LastRunEntry::Kept:
            text += "K\t" + QFile::encodeName(e.kept.mid(keptPrefix.size())) + '\t' + target;
            break;
        case LastRunEntry::Created:
            text += "C\t" + target;
            break;
        case LastRunEntry::NotKept:
            text += "N\t" + target + "\t";
            break;
        }
        text += "\nW\t" + target + '\t' + QByteArray::number(e.size) + '\t' +
                QByteArray::number(e.modifiedNs) + '\n';
    }
    for (const QString& made : record.folders)
        text += "D\t" + encodePath(made) + '\n';
    return text;
}

bool writeManifest(const QString& folder, const Record& entries)
{
    QSaveFile file(folder + QLatin1Char('/') + ManifestName);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = manifestLines(entries, folder);
    if (file.write(text) != text.size())
        return false;
    return file.commit();
}

Record parseRecord(const QByteArray& text, const QString& folder)
{
    Record record;
    QList<LastRunEntry> entries;
    QHash<QString, qsizetype> index;
    QHash<QString, bool> written;
    const QList<QByteArray> lines = text.split('\n');
    // The last piece is empty for a whole record, a torn line for one cut short: not used.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].split('\t');
        if (f.size() < 2)
            continue;
        const QByteArray& kind = f[0];
        if ((kind == "K" && f.size() >= 3) || kind == "C" || kind == "N") {
            LastRunEntry e;
            e.kind = kind == "K" ? LastRunEntry::Kept
                                 : (kind == "C" ? LastRunEntry::Created : LastRunEntry::NotKept);
            e.target = decodePath(kind == "K" ? f[2] : f[1]);
            if (e.kind == LastRunEntry::Kept)
                e.kept = folder + QLatin1Char('/') + KeptFolder + QLatin1Char('/') +
                         QFile::decodeName(f[1]);
            index.insert(e.target, entries.size());
            written.remove(e.target);
            entries.append(e);
        } else if (kind == "W" && f.size() >= 4) {
            const auto it = index.constFind(decodePath(f[1]));
            if (it == index.constEnd())
                continue;
            entries[it.value()].size = f[2].toLongLong();
            entries[it.value()].modifiedNs = f[3].toLongLong();
            written.insert(decodePath(f[1]), true);
        } else if (kind == "A") {
            index.remove(decodePath(f[1]));
        } else if (kind == "D") {
            const QString made = decodePath(f[1]);
            if (!record.folders.contains(made))
                record.folders.append(made);
        }
    }
    // Only what took place: a target whose replacement was never confirmed is not taken back.
    QList<LastRunEntry>& done = record.entries;
    for (auto it = index.constBegin(); it != index.constEnd(); ++it) {
        if (written.value(it.key()))
            done.append(entries[it.value()]);
    }
    std::sort(done.begin(), done.end(),
              [](const LastRunEntry& a, const LastRunEntry& b) { return a.target < b.target; });
    return record;
}

QByteArray readFile(const QString& path, bool* exists)
{
    QFile file(path);
    *exists = file.open(QIODevice::ReadOnly);
    return *exists ? file.readAll() : QByteArray();
}

} // namespace

void RunKeep::finish()
{
    QMutexLocker lock(&m_mutex);
    if (m_finished || !isRecording())
        return;
    m_finished = true;
    Record record;
    record.folders = m_madeFolders;
    QList<LastRunEntry>& entries = record.entries;
    for (const Entry* e : std::as_const(m_entries)) {
        if (e->dropped || e->written.size < 0)
            continue;
        LastRunEntry out;
        out.kind = e->kind;
        out.target = e->target;
        if (e->kind == LastRunEntry::Kept)
            out.kept = m_folder + QLatin1Char('/') + KeptFolder + QLatin1Char('/') + e->keptName;
        out.size = e->written.size;
        out.modifiedNs = e->written.modifiedNs;
        entries.append(out);
    }
    ::close(m_journal);
    m_journal = -1;
    // Without the manifest the journal still says the same.
    if (writeManifest(m_folder, record))
        QFile::remove(m_folder + QLatin1Char('/') + JournalName);
}

namespace {

Record readRecord(const QString& folder)
{
    bool exists = false;
    QByteArray text = readFile(folder + QLatin1Char('/') + ManifestName, &exists);
    if (!exists)
        text = readFile(folder + QLatin1Char('/') + JournalName, &exists);
    return parseRecord(text, folder);
}

} // namespace

QList<LastRunEntry> ReadLastRun(const QString& folder)
{
    return readRecord(folder).entries;
}

namespace {

// Puts the kept file back over the target. A hard link is renamed back: the very file as it
// was, mode, owner and times. A copy goes through a temporary file beside the target.
QString putBack(const LastRunEntry& e)
{
    const int error = platform::renameOver(e.kept, e.target);
    if (error == 0)
        return QString();
    if (error != EXDEV)
        return platform::describeError(error);
    QFile kept(e.kept);
    if (!kept.open(QIODevice::ReadOnly))
        return kept.errorString();
    QSaveFile file(e.target);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    while (!kept.atEnd()) {
        const QByteArray chunk = kept.read(1 << 20);
        if (chunk.isEmpty() && kept.error() != QFileDevice::NoError) {
            file.cancelWriting();
            return kept.errorString();
        }
        if (file.write(chunk) != chunk.size()) {
            const QString why = file.error() == QFileDevice::ResourceError
                                    ? QStringLiteral("Disk full")
                                    : file.errorString();
            file.cancelWriting();
            return why;
        }
    }
    if (!file.flush()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return why;
    }
    platform::applyModeAndTimes(file.handle(), e.kept);
    if (!file.commit())
        return file.errorString();
    QFile::remove(e.kept);
    return QString();
}

} // namespace

UndoResult UndoLastRun(const QString& folder)
{
    UndoResult result;
    QLockFile lock(folder + QLatin1Char('/') + LockName);
    prepareLock(lock);
    // Without a folder there is no lock to take, and nothing to undo either.
    if (!lock.tryLock(0) && lock.error() == QLockFile::LockFailedError) {
        result.refused = LastRunBusyText();
        return result;
    }
    const Record record = readRecord(folder);
    Record remaining;
    QList<LastRunEntry>& left = remaining.entries;
    for (const LastRunEntry& e : record.entries) {
        if (e.kind == LastRunEntry::NotKept) {
            result.leftAlone.append({e.target, QStringLiteral("was not kept, cannot be put back")});
            continue;
        }
        const platform::FileStamp now = platform::stampOf(e.target);
        if (now.size < 0 || now.size != e.size || now.modifiedNs != e.modifiedNs) {
            result.leftAlone.append({e.target, now.size < 0 && !QFileInfo::exists(e.target)
                                                   ? QStringLiteral("deleted since the run")
                                                   : QStringLiteral("changed since the run")});
            left.append(e);
            continue;
        }
        if (e.kind == LastRunEntry::Created) {
            const int error = platform::removeFile(e.target);
            if (error == 0) {
                result.removed.append(e.target);
            } else {
                result.leftAlone.append({e.target, platform::describeError(error)});
                left.append(e);
            }
            continue;
        }
        const QString why = putBack(e);
        if (why.isEmpty()) {
            result.restored.append(e.target);
        } else {
            result.leftAlone.append({e.target, why});
            left.append(e);
        }
    }
    // Deepest first: a folder's path is longer than its parent's. Only an empty one goes.
    QStringList folders = record.folders;
    std::sort(folders.begin(), folders.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& made : std::as_const(folders)) {
        const int error = platform::removeFolder(made);
        if (error == 0)
            result.removedFolders.append(made);
        else if (error != ENOENT)
            remaining.folders.append(made);
    }
    // What was left alone can still be put back by a later undo, once it is as the run left it;
    // then the folders it holds can go too.
    if (left.isEmpty()) {
        discardFolderContents(folder);
    } else if (writeManifest(folder, remaining)) {
        QFile::remove(folder + QLatin1Char('/') + JournalName);
    }
    return result;
}

} // namespace cindral
