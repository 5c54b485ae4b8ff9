#include "LastRun.h"

#include "PlatformFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <numeric>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Each run has a folder "run-N" in the state folder (N counts up), with its kept files in
// "kept" (plain names of digits) and its record, a list of lines, one event each, fields split
// by tabs, paths percent-encoded, identities as NodeIdentity::text():
//   K kept-name target folder old new   the old target was kept; the new file replaces it
//   C target folder new                 the target did not exist: the run creates it
//   N target folder old new reason      the target could not be kept
//   S target new                        the same target written again by the run
//   A target                            its first replacement did not happen: forget it
//   D folder identity                   the run made this folder
// (`folder` is the identity of the target's folder, `old` of the target before the run, `new`
// of the file the run puts in its place.) Every K, C, N and S line is on the device before its
// target is replaced. While the run goes on the lines are appended to "journal"; a run that
// ends renames it "record". A journal that could not be written is renamed "broken". An undo
// appends to "undo" the identity of each copy it puts back ("P target identity") before it does.
// A new run makes its folder as "new-N" and renames it "run-N" once its record is open; it renames
// the earlier runs' folders "old-N", and discards them once its own record is complete.

namespace cindral {

namespace {

const QByteArray LockName = "lock";
const QByteArray UndoLockName = "undo.lock";
const QByteArray RunPrefix = "run-";
const QByteArray OldPrefix = "old-";
const QByteArray MakingPrefix = "new-";
const QByteArray DiscardedPrefix = "discarded-";
const QByteArray KeptName = "kept";
const QByteArray JournalName = "journal";
const QByteArray RecordName = "record";
const QByteArray BrokenName = "broken";
const QByteArray UndoLogName = "undo";

QByteArray encodePath(const QString& path)
{
    return QFile::encodeName(path).toPercentEncoding("/");
}

QString decodePath(const QByteArray& field)
{
    return QFile::decodeName(QByteArray::fromPercentEncoding(field));
}

// A target the program wrote: an absolute path without "." or ".." steps.
bool plainAbsolutePath(const QString& path)
{
    return path.startsWith(QLatin1Char('/')) && path.size() > 1 && QDir::cleanPath(path) == path;
}

// A kept name the program made: digits only.
bool plainKeptName(const QByteArray& name)
{
    return !name.isEmpty() && name.size() <= 19 &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The name that identifies the file a target path stands for: links resolved, so that two
// spellings of one file share one entry and the file a link points to is the one put back.
QString resolvedTarget(const QString& target)
{
    // As the new file is written: through every link, to a file that need not exist yet.
    const QString followed = platform::resolveLinks(target);
    const QFileInfo info(followed.isEmpty() ? target : followed);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') + info.fileName();
}

QString folderOfPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QByteArray nameOfPath(const QString& path)
{
    return QFile::encodeName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
}

platform::NodeIdentity identityOfPath(const QString& path)
{
    return platform::identityAt(AT_FDCWD, QFile::encodeName(path));
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

QList<QByteArray> namesIn(int folder)
{
    QList<QByteArray> names;
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return names;
    if (DIR* dir = ::fdopendir(fd)) {
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.append(name);
        }
        ::closedir(dir);
    } else {
        ::close(fd);
    }
    return names;
}

// The number of a "run-N" (or other prefixed) name, -1 for any other name.
qint64 numberOf(const QByteArray& name, const QByteArray& prefix)
{
    if (!name.startsWith(prefix) || !plainKeptName(name.mid(prefix.size())))
        return -1;
    return name.mid(prefix.size()).toLongLong();
}

// The newest run's folder name; empty when there is none.
QByteArray newestRun(int state)
{
    QByteArray newest;
    qint64 highest = -1;
    for (const QByteArray& name : namesIn(state)) {
        const qint64 n = numberOf(name, RunPrefix);
        if (n > highest) {
            highest = n;
            newest = name;
        }
    }
    return newest;
}

void removeDiscarded(int state)
{
    for (const QByteArray& name : namesIn(state)) {
        if (name.startsWith(DiscardedPrefix))
            platform::removeTreeAt(state, name);
    }
}

// How many of the folder's last levels the program makes, and so trusts only when they are the
// user's own.
int ownLevels(const QString& folder)
{
    return folder.endsWith(QLatin1String("/Vexmoor/Cindral/last-run")) ? 3 : 1;
}

enum class Opened { Ok, Missing, Refused };

// Opens the state folder, made where missing with `create`. Refused, with why in `why`, when any
// level the program makes is not the user's own.
Opened openStateFolder(const QString& folder, bool create, int* fd, QString* why)
{
    *fd = -1;
    const QStringList parts = QDir::cleanPath(QDir(folder).absolutePath())
                                  .split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const int levels = std::min<int>(ownLevels(folder), int(parts.size()));
    QString path = QLatin1Char('/') + parts.mid(0, parts.size() - levels).join(QLatin1Char('/'));
    if (create)
        QDir().mkpath(path);
    int current = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (current < 0) {
        *why = QStringLiteral("cannot open %1: %2").arg(path, platform::describeError(errno));
        return errno == ENOENT ? Opened::Missing : Opened::Refused;
    }
    for (qsizetype i = parts.size() - levels; i < parts.size(); ++i) {
        path = QDir(path).filePath(parts[i]);
        int next = -1;
        const int error = platform::openOwnFolderAt(current, QFile::encodeName(parts[i]), create, &next);
        ::close(current);
        if (error == ENOENT && !create)
            return Opened::Missing;
        if (error) {
            const bool untrusted = error == platform::NotOwnFolder ||
                                   error == platform::FolderWritableByOthers || error == ELOOP ||
                                   error == ENOTDIR;
            *why = untrusted ? QStringLiteral("%1 is not safe to use: %2")
                                   .arg(path, platform::describeFolderError(error))
                             : QStringLiteral("cannot make %1: %2")
                                   .arg(path, platform::describeError(error));
            return Opened::Refused;
        }
        current = next;
    }
    *fd = current;
    return Opened::Ok;
}

QByteArray readAt(int folder, const QByteArray& name, bool* exists)
{
    const int fd = platform::openFileAt(folder, name, O_RDONLY);
    *exists = fd >= 0;
    QByteArray text;
    if (fd < 0)
        return text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, n);
    }
    ::close(fd);
    return text;
}

} // namespace

QString LastRunBusyText()
{
    return QStringLiteral("another Cindral run or undo is in progress");
}

QString RecordFailureText(const QString& why)
{
    return QStringLiteral("the last run's record could not be written: %1; undo will not be "
                          "possible")
        .arg(why);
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
    QString target;
    QByteArray keptName;
    bool dropped = false;
};

RunKeep::RunKeep(const QString& folder, qint64 copyLimit, const std::function<void()>& waiting)
    : m_copyLimit(copyLimit)
{
    if (openStateFolder(folder, true, &m_state, &m_error) != Opened::Ok)
        return;
    m_lock = platform::openFileAt(m_state, LockName, O_RDONLY | O_CREAT);
    m_undoLock = platform::openFileAt(m_state, UndoLockName, O_RDONLY | O_CREAT);
    if (m_lock < 0 || m_undoLock < 0) {
        m_error = platform::describeError(errno);
        return;
    }
    // A lock of a process that is gone is gone with it.
    bool told = false;
    while (::flock(m_lock, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            m_error = platform::describeError(errno);
            return;
        }
        // Another run: this one goes on without keeping. An undo: this one waits for it, so
        // that neither overwrites what the other put in place.
        if (::flock(m_undoLock, LOCK_SH | LOCK_NB) == 0) {
            ::flock(m_undoLock, LOCK_UN);
            m_error = LastRunBusyText();
            return;
        }
        if (!told && waiting)
            waiting();
        told = true;
        if (::flock(m_undoLock, LOCK_SH) != 0) {
            m_error = platform::describeError(errno);
            return;
        }
        ::flock(m_undoLock, LOCK_UN);
    }

    const int state = ::dup(m_state);
    try {
        m_discard = std::thread([state] {
            removeDiscarded(state);
            ::close(state);
        });
    } catch (const std::system_error&) {
        ::close(state);
    }

    qint64 highest = 0;
    const QList<QByteArray> names = namesIn(m_state);
    for (const QByteArray& name : names)
        highest = std::max({highest, numberOf(name, RunPrefix), numberOf(name, OldPrefix),
                            numberOf(name, MakingPrefix)});
    // Earlier runs are no longer the last, even when this one can't keep: an undo must not take
    // back a run before the files this one changes. What they kept stays until this run's record
    // is complete.
    for (const QByteArray& name : names) {
        if (numberOf(name, RunPrefix) >= 0)
            ::renameat(m_state, name.constData(), m_state,
                       (OldPrefix + name.mid(RunPrefix.size())).constData());
    }
    m_runName = RunPrefix + QByteArray::number(highest + 1);
    // The new run's folder is made whole under another name, so that it never shows without its
    // record.
    const QByteArray making = MakingPrefix + QByteArray::number(highest + 1);
    int error = platform::openOwnFolderAt(m_state, making, true, &m_run);
    if (!error)
        error = platform::openOwnFolderAt(m_run, KeptName, true, &m_kept);
    if (!error) {
        m_journal = platform::openFileAt(m_run, JournalName, O_WRONLY | O_CREAT | O_EXCL | O_APPEND);
        if (m_journal < 0)
            error = errno;
    }
    if (!error && ::renameat(m_state, making.constData(), m_state, m_runName.constData()) != 0)
        error = errno;
    if (error) {
        m_error = platform::describeFolderError(error);
        closeFd(m_journal);
    }
}

RunKeep::~RunKeep()
{
    finish();
    if (m_discard.joinable())
        m_discard.join();
    qDeleteAll(m_entries);
    closeFd(m_kept);
    closeFd(m_run);
    closeFd(m_lock);
    closeFd(m_undoLock);
    closeFd(m_state);
}

QString RunKeep::recordFailure() const
{
    QMutexLocker lock(&m_mutex);
    return m_recordFailure;
}

QString RunKeep::notKeptReason() const
{
    QMutexLocker lock(&m_mutex);
    return m_notKeptReason;
}

void RunKeep::failRecord(int errorNumber)
{
    if (m_recordFailure.isEmpty())
        m_recordFailure = platform::describeError(errorNumber);
}

bool RunKeep::append(const QByteArray& line, bool durable)
{
    qint64 number = 0;
    {
        QMutexLocker lock(&m_mutex);
        if (m_journal < 0 || !m_recordFailure.isEmpty())
            return false;
        // One write per line: a run cut short leaves whole lines, and at most a torn last one.
        const QByteArray text = line + '\n';
        if (!platform::writeAll(m_journal, text.constData(), text.size())) {
            failRecord(errno);
            return false;
        }
        number = ++m_appended;
    }
    if (!durable)
        return true;
    // One sync covers every line written before it: files done at once share it.
    std::lock_guard syncLock(m_syncMutex);
    if (m_synced >= number)
        return true;
    qint64 upTo = 0;
    {
        QMutexLocker lock(&m_mutex);
        upTo = m_appended;
    }
    int error = platform::syncData(m_kept);
    if (!error)
        error = platform::syncData(m_journal);
    if (error) {
        QMutexLocker lock(&m_mutex);
        failRecord(error);
        return false;
    }
    m_synced = upTo;
    return true;
}

RunKeep::Ticket RunKeep::beforeReplacing(const QString& target, int newFile)
{
    Ticket ticket;
    if (!isRecording())
        return ticket;
    const QString resolved = resolvedTarget(target);
    const QByteArray path = encodePath(resolved);
    const platform::NodeIdentity written = platform::identityOfFd(newFile);
    {
        QMutexLocker lock(&m_mutex);
        if (m_finished || !m_recordFailure.isEmpty())
            return ticket;
        const auto it = m_index.constFind(resolved);
        // Written before in this run: what was kept then is the file as it was before the run.
        if (it != m_index.constEnd() && !m_entries[it.value()]->dropped) {
            ticket.entry = it.value();
            lock.unlock();
            append("S\t" + path + '\t' + written.text(), true);
            return ticket;
        }
    }

    auto entry = std::make_unique<Entry>();
    entry->target = resolved;
    const QByteArray folder = identityOfPath(folderOfPath(resolved)).text();
    platform::NodeIdentity old = identityOfPath(resolved);
    QByteArray line;
    if (!old.valid) {
        line = "C\t" + path + '\t' + folder + '\t' + written.text();
    } else {
        const QByteArray name = QByteArray::number(m_nextKept.fetch_add(1));
        QString reason;
        if (::linkat(AT_FDCWD, QFile::encodeName(resolved).constData(), m_kept, name.constData(),
                     0) == 0) {
            old = platform::identityAt(m_kept, name);
        } else {
            // Another file system, or one without hard links: a copy, while copies stay small.
            const int linkError = errno;
            const qint64 before = m_copied.fetch_add(old.size);
            if (before + old.size >= m_copyLimit) {
                m_copied.fetch_sub(old.size);
                reason = linkError == EXDEV
                             ? QStringLiteral("copies of old files would pass the limit")
                             : platform::describeError(linkError);
            } else {
                reason = platform::copyInto(resolved, m_kept, name, &old);
                if (!reason.isEmpty())
                    m_copied.fetch_sub(old.size);
            }
        }
        if (reason.isEmpty()) {
            entry->keptName = name;
            line = "K\t" + name + '\t' + path + '\t' + folder + '\t' + old.text() + '\t' +
                   written.text();
        } else {
            line = "N\t" + path + '\t' + folder + '\t' + old.text() + '\t' + written.text() +
                   '\t' + reason.toUtf8().toPercentEncoding();
            m_notKept.fetch_add(1);
            QMutexLocker lock(&m_mutex);
            if (m_notKeptReason.isEmpty())
                m_notKeptReason = reason;
        }
    }

    {
        QMutexLocker lock(&m_mutex);
        if (m_finished)
            return ticket; // what was kept stays, as after any record that is not whole
        ticket.entry = m_entries.size();
        ticket.first = true;
        m_index.insert(resolved, ticket.entry);
        m_entries.append(entry.release());
    }
    append(line, true);
    return ticket;
}

void RunKeep::afterReplacing(const Ticket& ticket, bool replaced)
{
    if (ticket.entry < 0 || replaced || !ticket.first)
        return;
    // The target still holds its old content: nothing to put back.
    Entry* entry = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        entry = m_entries[ticket.entry];
        entry->dropped = true;
    }
    if (append("A\t" + encodePath(entry->target), false) && !entry->keptName.isEmpty())
        ::unlinkat(m_kept, entry->keptName.constData(), 0);
}

void RunKeep::madeFolder(const QString& folder)
{
    if (!isRecording())
        return;
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    const QString path = canonical.isEmpty() ? info.absoluteFilePath() : canonical;
    append("D\t" + encodePath(path) + '\t' + identityOfPath(path).text(), false);
}

void RunKeep::finish()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_finished || m_journal < 0)
            return;
        m_finished = true;
    }
    QMutexLocker lock(&m_mutex);
    if (m_recordFailure.isEmpty()) {
        // A record of nothing has nothing to lose.
        const bool lines = m_appended > 0;
        int error = lines ? platform::syncData(m_journal) : 0;
        if (!error && ::renameat(m_run, JournalName.constData(), m_run, RecordName.constData()) != 0)
            error = errno;
        if (!error && lines)
            error = platform::syncData(m_run);
        if (error)
            failRecord(error);
    }
    closeFd(m_journal);
    if (!m_recordFailure.isEmpty()) {
        // An undo must not take back part of the run as if it were all of it; what was kept
        // stays for the user to find.
        ::renameat(m_run, JournalName.constData(), m_run, BrokenName.constData());
        return;
    }
    // This run is the last one now: what the earlier ones kept is let go.
    QList<QByteArray> discarded;
    for (const QByteArray& name : namesIn(m_state)) {
        if (name == LockName || name == UndoLockName || name == m_runName ||
            name.startsWith(DiscardedPrefix))
            continue;
        const QByteArray aside = DiscardedPrefix + m_runName + '-' + name;
        if (::renameat(m_state, name.constData(), m_state, aside.constData()) == 0)
            discarded.append(aside);
    }
    if (m_discard.joinable())
        m_discard.join();
    const int state = ::dup(m_state);
    const auto removeAll = [state, discarded] {
        for (const QByteArray& name : discarded)
            platform::removeTreeAt(state, name);
        ::close(state);
    };
    try {
        m_discard = std::thread(removeAll);
    } catch (const std::system_error&) {
        removeAll();
    }
}

namespace {

struct RecordEntry
{
    LastRunEntry::Kind kind = LastRunEntry::NotKept;
    QString target;
    QByteArray keptName;
    platform::NodeIdentity folder;
    platform::NodeIdentity old;
    QList<platform::NodeIdentity> written; // every file the run put there
    QList<QByteArray> lines;
};

struct Record
{
    QList<RecordEntry> entries;
    QList<QPair<QString, platform::NodeIdentity>> folders;
    QList<QByteArray> folderLines;
};

Record parseRecord(const QByteArray& text)
{
    Record record;
    QHash<QString, qsizetype> index;
    const QList<QByteArray> lines = text.split('\n');
    // The last piece is empty for a whole record, a torn line for one cut short: its target
    // was not replaced, as a line is on the device before that.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const QList<QByteArray> f = line.split('\t');
        const QByteArray kind = f.value(0);
        const QString target = decodePath(f.value(kind == "K" ? 2 : 1));
        if (!plainAbsolutePath(target))
            continue;
        RecordEntry e;
        e.target = target;
        e.lines.append(line);
        if (kind == "K" && f.size() == 6 && plainKeptName(f[1])) {
            e.kind = LastRunEntry::Kept;
            e.keptName = f[1];
            e.folder = platform::NodeIdentity::fromText(f[3]);
            e.old = platform::NodeIdentity::fromText(f[4]);
            e.written.append(platform::NodeIdentity::fromText(f[5]));
        } else if (kind == "C" && f.size() == 4) {
            e.kind = LastRunEntry::Created;
            e.folder = platform::NodeIdentity::fromText(f[2]);
            e.written.append(platform::NodeIdentity::fromText(f[3]));
        } else if (kind == "N" && f.size() == 6) {
            e.kind = LastRunEntry::NotKept;
            e.folder = platform::NodeIdentity::fromText(f[2]);
            e.old = platform::NodeIdentity::fromText(f[3]);
            e.written.append(platform::NodeIdentity::fromText(f[4]));
        } else if (kind == "S" && f.size() == 3) {
            const auto it = index.constFind(target);
            if (it != index.constEnd()) {
                record.entries[it.value()].written.append(platform::NodeIdentity::fromText(f[2]));
                record.entries[it.value()].lines.append(line);
            }
            continue;
        } else if (kind == "A" && f.size() == 2) {
            const auto it = index.constFind(target);
            if (it != index.constEnd()) {
                record.entries.removeAt(it.value());
                index.clear();
                for (qsizetype k = 0; k < record.entries.size(); ++k)
                    index.insert(record.entries[k].target, k);
            }
            continue;
        } else if (kind == "D" && f.size() == 3) {
            record.folders.append({target, platform::NodeIdentity::fromText(f[2])});
            record.folderLines.append(line);
            continue;
        } else {
            continue;
        }
        if (!e.folder.valid || (e.kind != LastRunEntry::Created && !e.old.valid))
            continue;
        index.insert(target, record.entries.size());
        record.entries.append(e);
    }
    return record;
}

// The newest run's record. Empty with `whole` false when that run's record could not be written.
Record readRecord(int run, bool* whole)
{
    bool exists = false;
    QByteArray text = readAt(run, RecordName, &exists);
    if (!exists)
        text = readAt(run, JournalName, &exists);
    *whole = exists;
    return exists ? parseRecord(text) : Record();
}

} // namespace

QList<LastRunEntry> ReadLastRun(const QString& folder)
{
    QList<LastRunEntry> entries;
    int state = -1;
    QString why;
    if (openStateFolder(folder, false, &state, &why) != Opened::Ok)
        return entries;
    const QByteArray runName = newestRun(state);
    int run = -1;
    if (!runName.isEmpty() && platform::openOwnFolderAt(state, runName, false, &run) == 0) {
        bool whole = false;
        const Record record = readRecord(run, &whole);
        for (const RecordEntry& e : record.entries) {
            LastRunEntry out;
            out.kind = e.kind;
            out.target = e.target;
            if (e.kind == LastRunEntry::Kept)
                out.kept = folder + QLatin1Char('/') + QFile::decodeName(runName + '/' + KeptName +
                                                                         '/' + e.keptName);
            entries.append(out);
        }
        ::close(run);
    }
    ::close(state);
    std::sort(entries.begin(), entries.end(), [](const LastRunEntry& a, const LastRunEntry& b) {
        return a.target < b.target;
    });
    return entries;
}

namespace {

enum class Outcome { AsBefore, Restored, Removed, LeftAlone };

struct Undo
{
    int run = -1;
    int kept = -1;
    int log = -1;
    QHash<QString, QList<platform::NodeIdentity>> putBack; // from the log of an earlier undo
};

// A process stopped between naming its new file and renaming it leaves that file behind under a
// temporary name. Only a file that is one the record names goes, and never the target itself,
// whose own name may begin the same way.
void removeOrphans(int folder, const QByteArray& target,
                   const QList<platform::NodeIdentity>& written)
{
    for (const QByteArray& name : namesIn(folder)) {
        if (!platform::isTemporaryName(name) || name == target)
            continue;
        const platform::NodeIdentity id = platform::identityAt(folder, name);
        if (std::any_of(written.begin(), written.end(),
                        [&](const platform::NodeIdentity& w) { return id.sameFile(w); }))
            ::unlinkat(folder, name.constData(), 0);
    }
}

// Takes one file back. `why` gets the reason when it is left alone.
Outcome undoEntry(Undo& undo, const RecordEntry& e, QString* why)
{
    // The folder is the one of the run, found by its identity: a link put in the path since is
    // not followed.
    const QByteArray folderPath = QFile::encodeName(folderOfPath(e.target));
    const int folder = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        if (errno == ENOENT && e.kind == LastRunEntry::Created)
            return Outcome::AsBefore;
        *why = errno == ENOENT ? QStringLiteral("deleted since the run")
                               : platform::describeError(errno);
        return Outcome::LeftAlone;
    }
    const auto done = [&](Outcome outcome) {
        ::close(folder);
        return outcome;
    };
    if (!platform::identityOfFd(folder).sameNode(e.folder)) {
        *why = QStringLiteral("its folder was moved or replaced since the run");
        return done(Outcome::LeftAlone);
    }
    const QByteArray name = nameOfPath(e.target);
    const platform::NodeIdentity now = platform::identityAt(folder, name);
    if (!now.valid) {
        if (e.kind == LastRunEntry::Created)
            return done(Outcome::AsBefore);
        *why = QStringLiteral("deleted since the run");
        return done(Outcome::LeftAlone);
    }
    // The rename never happened, or an earlier undo put it back already.
    const QList<platform::NodeIdentity> putBack = undo.putBack.value(e.target);
    if (now.sameFile(e.old) || std::any_of(putBack.begin(), putBack.end(),
                                           [&](const platform::NodeIdentity& id) {
                                               return now.sameFile(id);
                                           })) {
        removeOrphans(folder, name, e.written + putBack);
        return done(Outcome::AsBefore);
    }
    const bool fromRun = std::any_of(e.written.begin(), e.written.end(),
                                     [&](const platform::NodeIdentity& id) { return now.sameFile(id); });
    if (!fromRun) {
        *why = QStringLiteral("changed since the run");
        return done(Outcome::LeftAlone);
    }
    switch (e.kind) {
    case LastRunEntry::NotKept:
        *why = QStringLiteral("was not kept, cannot be put back");
        return done(Outcome::LeftAlone);
    case LastRunEntry::Created:
        if (::unlinkat(folder, name.constData(), 0) == 0)
            return done(Outcome::Removed);
        *why = platform::describeError(errno);
        return done(Outcome::LeftAlone);
    case LastRunEntry::Kept:
        break;
    }
    // An undo stopped between naming its copy and renaming it left that copy behind.
    if (!putBack.isEmpty())
        removeOrphans(folder, name, putBack);
    // A hard link is renamed back: the very file as it was, mode, owner and times.
    if (undo.kept < 0) {
        *why = QStringLiteral("its kept copy is missing");
        return done(Outcome::LeftAlone);
    }
    if (::renameat(undo.kept, e.keptName.constData(), folder, name.constData()) == 0)
        return done(Outcome::Restored);
    if (errno != EXDEV) {
        *why = errno == ENOENT ? QStringLiteral("its kept copy is missing")
                               : platform::describeError(errno);
        return done(Outcome::LeftAlone);
    }
    // A copy goes through a new file beside the target; its identity is noted first, so that an
    // undo cut short knows it for the old content when run again.
    *why = platform::putBackCopy(undo.kept, e.keptName, folder, name, e.old,
                                 [&](const platform::NodeIdentity& id) {
        const QByteArray line = "P\t" + encodePath(e.target) + '\t' + id.text() + '\n';
        return undo.log >= 0 && platform::writeAll(undo.log, line.constData(), line.size()) &&
               platform::syncData(undo.log) == 0;
    });
    return done(why->isEmpty() ? Outcome::Restored : Outcome::LeftAlone);
}

void undoFolders(const Record& record, UndoResult* result, Record* remaining)
{
    // Deepest first: a folder's path is longer than its parent's. Only an empty one goes, and
    // only the very folder the run made.
    QList<qsizetype> order(record.folders.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return record.folders[a].first.size() > record.folders[b].first.size();
    });
    for (const qsizetype i : std::as_const(order)) {
        const auto& [made, identity] = record.folders[i];
        const int parent = ::open(QFile::encodeName(folderOfPath(made)).constData(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent < 0)
            continue;
        const QByteArray name = nameOfPath(made);
        if (platform::identityAt(parent, name).sameNode(identity)) {
            if (::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0) {
                result->removedFolders.append(made);
            } else if (errno != ENOENT) {
                remaining->folders.append(record.folders[i]);
                remaining->folderLines.append(record.folderLines[i]);
            }
        }
        ::close(parent);
    }
}

} // namespace

UndoResult UndoLastRun(const QString& folder)
{
    UndoResult result;
    int state = -1;
    const Opened opened = openStateFolder(folder, false, &state, &result.refused);
    if (opened != Opened::Ok) {
        if (opened == Opened::Missing) {
            result.refused.clear();
            result.nothingToUndo = true;
        }
        return result;
    }
    Undo undo;
    int undoLock = platform::openFileAt(state, UndoLockName, O_RDONLY | O_CREAT);
    int lock = platform::openFileAt(state, LockName, O_RDONLY | O_CREAT);
    const auto close = [&] {
        closeFd(undo.log);
        closeFd(undo.kept);
        closeFd(undo.run);
        closeFd(lock);
        closeFd(undoLock);
        closeFd(state);
    };
    // Both locks for the whole undo: a run that starts meanwhile waits for it.
    if (undoLock < 0 || lock < 0 || ::flock(undoLock, LOCK_EX | LOCK_NB) != 0 ||
        ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        result.refused = errno == EWOULDBLOCK ? LastRunBusyText() : platform::describeError(errno);
        close();
        return result;
    }
    removeDiscarded(state);
    const QByteArray runName = newestRun(state);
    if (runName.isEmpty()) {
        result.nothingToUndo = true;
        close();
        return result;
    }
    if (const int error = platform::openOwnFolderAt(state, runName, false, &undo.run)) {
        result.refused = QStringLiteral("%1/%2 is not safe to use: %3")
                             .arg(folder, QFile::decodeName(runName),
                                  platform::describeFolderError(error));
        close();
        return result;
    }
    bool whole = false;
    const Record record = readRecord(undo.run, &whole);
    if (!whole) {
        result.refused = QStringLiteral("the last run's record could not be written; nothing "
                                        "was undone");
        close();
        return result;
    }
    if (const int error = platform::openOwnFolderAt(undo.run, KeptName, false, &undo.kept);
        error && error != ENOENT) {
        result.refused = QStringLiteral("%1/%2/kept is not safe to use: %3")
                             .arg(folder, QFile::decodeName(runName),
                                  platform::describeFolderError(error));
        close();
        return result;
    }
    bool logExists = false;
    const QByteArray log = readAt(undo.run, UndoLogName, &logExists);
    const QList<QByteArray> logLines = log.split('\n');
    for (qsizetype i = 0; i + 1 < logLines.size(); ++i) {
        const QList<QByteArray> f = logLines[i].split('\t');
        if (f.size() == 3 && f[0] == "P")
            undo.putBack[decodePath(f[1])].append(platform::NodeIdentity::fromText(f[2]));
    }
    undo.log = platform::openFileAt(undo.run, UndoLogName, O_WRONLY | O_CREAT | O_APPEND);

    auto entries = record.entries;
    std::sort(entries.begin(), entries.end(),
              [](const RecordEntry& a, const RecordEntry& b) { return a.target < b.target; });
    Record remaining;
    for (const RecordEntry& e : std::as_const(entries)) {
        QString why;
        switch (undoEntry(undo, e, &why)) {
        case Outcome::AsBefore:
            break;
        case Outcome::Restored:
            result.restored.append(e.target);
            break;
        case Outcome::Removed:
            result.removed.append(e.target);
            break;
        case Outcome::LeftAlone:
            result.leftAlone.append({e.target, why});
            if (e.kind != LastRunEntry::NotKept)
                remaining.entries.append(e);
            break;
        }
    }
    undoFolders(record, &result, &remaining);
    result.nothingToUndo = result.restored.isEmpty() && result.removed.isEmpty() &&
                           result.leftAlone.isEmpty() && result.removedFolders.isEmpty();

    // What was left alone can still be put back by a later undo, once it is as the run left it;
    // then the folders it holds can go too. The rest is forgotten, and its kept files go, once
    // the record says so.
    if (remaining.entries.isEmpty()) {
        const QByteArray aside = DiscardedPrefix + runName;
        if (::renameat(state, runName.constData(), state, aside.constData()) == 0)
            platform::removeTreeAt(state, aside);
    } else {
        QByteArray text;
        QSet<QByteArray> stillKept;
        for (const RecordEntry& e : std::as_const(remaining.entries)) {
            for (const QByteArray& line : e.lines)
                text += line + '\n';
            stillKept.insert(e.keptName);
        }
        for (const QByteArray& line : std::as_const(remaining.folderLines))
            text += line + '\n';
        if (platform::writeFileAt(undo.run, RecordName, text) == 0) {
            ::unlinkat(undo.run, JournalName.constData(), 0);
            ::unlinkat(undo.run, UndoLogName.constData(), 0);
            if (undo.kept >= 0) {
                for (const QByteArray& name : namesIn(undo.kept)) {
                    if (!stillKept.contains(name))
                        ::unlinkat(undo.kept, name.constData(), 0);
                }
            }
        }
    }
    close();
    return result;
}

QString UndoSummary(const UndoResult& result)
{
    if (result.nothingToUndo)
        return QStringLiteral("nothing to undo");
    return QStringLiteral("put back %1 %2, deleted %3, left %4 alone")
        .arg(result.restored.size())
        .arg(result.restored.size() == 1 ? QStringLiteral("file") : QStringLiteral("files"))
        .arg(result.removed.size())
        .arg(result.leftAlone.size());
}

} // namespace cindral
