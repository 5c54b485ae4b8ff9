// How late the real window's event loop gets: a 10 ms timer is started while Form1 (offscreen,
// answered by a scripted Dialogs) runs over a large file under each option, adds a folder tree
// through "Add All File(s) In Folder", and appends, scrolls and clears a long list. Prints the
// 99th percentile and the longest delay of each and exits 1 when a goal is missed.
//
//   bench_window_latency [FILE_MIB [TREE_FILES [LIST_ITEMS]]]   (1024, 100000, 100000)
//
//   bench_window_latency --keep-copy [MIB]   (600) a run over a file whose old target of that
//       size is kept for an undo by a hard link, then the same run keeping it by a copy (the
//       state folder on /dev/shm, another file system than the output's); the longest delay is
//       the measure, goal 50 ms.
//
// Two timings for bench/run.sh, each printing milliseconds on stdout:
//   bench_window_latency --run FOLDER OUTPUT_FOLDER   "Start Removing" (commas) over every file
//       of FOLDER, listed first by "Add All File(s) In Folder", until "Done."
//   bench_window_latency --add FOLDER EXTENSION       "Add All File(s) In Folder" until the
//       last item is listed
#include "Dialogs.h"
#include "FileListModel.h"
#include "FileListView.h"
#include "Form1.h"
#include "IntakeQueue.h"
#include "LastRun.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace cindral;

namespace {

constexpr double RunGoalMs = 50;   // 99th percentile while a run or a folder walk goes on
constexpr double ListGoalMs = 100; // longest pause of the list operations

// Answers every dialog at once: the extension "*", the folder it is given, Yes, Cancel.
class BenchDialogs : public Dialogs
{
public:
    QString folder;
    QString extension = QStringLiteral("*");
    int messages = 0;
    int reports = 0;

    void message(const QString&) override { ++messages; }
    bool question(const QString&) override { return true; }
    QString inputText(const QString&, const QString&) override { return extension; }
    QStringList openFileNames(const QString&, const QString&) override { return {}; }
    QString existingDirectory(const QString&, const QString&) override { return folder; }
    bool openFolder(const QString&) override { return true; }
    void errorReport(const QString& text) override
    {
        ++reports;
        std::fprintf(stderr, "error report: %s\n", qPrintable(text));
    }
};

// Lateness of a repeating 10 ms timer while it runs.
class LatencyProbe
{
public:
    LatencyProbe()
    {
        m_timer.setInterval(10);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double ms = m_clock.nsecsElapsed() / 1e6;
            m_clock.restart();
            m_late.push_back(std::max(0.0, ms - 10.0));
        });
    }
    void start()
    {
        m_late.clear();
        m_clock.start();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double percentile(double p) const
    {
        if (m_late.empty())
            return 0;
        std::vector<double> sorted = m_late;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))];
    }
    double longest() const { return percentile(1.0); }
    size_t samples() const { return m_late.size(); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    std::vector<double> m_late;
};

bool failed = false;

void report(const char* what, const LatencyProbe& probe, double goalMs, bool byPercentile,
            double seconds)
{
    const double measured = byPercentile ? probe.percentile(0.99) : probe.longest();
    const bool ok = measured <= goalMs;
    failed = failed || !ok;
    std::printf("%-34s %6.2f s  %6zu ticks  p99 late %7.1f ms  max %7.1f ms  goal %s %3.0f ms  %s\n",
                what, seconds, probe.samples(), probe.percentile(0.99), probe.longest(),
                byPercentile ? "p99" : "max", goalMs, ok ? "ok" : "MISSED");
    std::fflush(stdout);
}

// Keeps the event loop turning (and the probe ticking) until `done` holds.
template <typename Done> void waitUntil(Done done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

bool writeCsv(const QString& path, qint64 mib)
{
    QByteArray block;
    static const char* const fields[] = {"\"Smith, J\"", "42", "", "3.14", "a, b", "\"q\"\"x\""};
    for (int line = 0; block.size() < (1 << 20); ++line) {
        for (int f = 0; f < 8; ++f) {
            block.append(fields[(line * 7 + f * 3) % 6]);
            block.append(f == 7 ? (line % 2 ? ",,\r\n" : "\r\n") : ",");
        }
    }
    block.truncate(1 << 20);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (qint64 i = 0; i < mib; ++i) {
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

// Empty files spread over folders of 1,000, as an export tree might be.
bool makeTree(const QString& root, int files)
{
    for (int i = 0; i < files; ++i) {
        const QString folder = root + QStringLiteral("/d%1").arg(i / 1000);
        if (i % 1000 == 0 && !QDir().mkpath(folder))
            return false;
        const QByteArray name = QFile::encodeName(folder + QStringLiteral("/f%1.csv").arg(i));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
    }
    return true;
}

struct RunCase
{
    const char* label;
    int option;
    int replacement; // -1: the option has no list
    const char* custom;
};

// Fills the list as a user does, with the hourglass gone when the walk is over.
void addFolder(Form1& window, BenchDialogs& dialogs, const QString& folder)
{
    dialogs.folder = folder;
    QTimer::singleShot(0, &window, [&] { window.pushButton(3)->click(); });
    QCoreApplication::processEvents();
    waitUntil([&] { return !window.isBusy() && window.intakeQueue()->isIdle(); });
}

// The two timed actions of bench/run.sh; milliseconds on stdout.
int timeOne(const QStringList& args)
{
    QTemporaryDir config, home, appDir;
    if (!config.isValid() || !home.isValid() || !appDir.isValid())
        return 2;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    qputenv("HOME", home.path().toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
    BenchDialogs dialogs;
    Form1 window(dialogs, appDir.path());
    window.Form_Load();
    window.show();
    QCoreApplication::processEvents();
    QElapsedTimer clock;

    if (args.value(1) == QLatin1String("--add")) {
        dialogs.extension = args.value(3);
        clock.start();
        addFolder(window, dialogs, args.value(2));
        std::printf("%lld\n", clock.elapsed());
        std::fprintf(stderr, "%d items listed\n", window.fileList()->count());
        return 0;
    }

    addFolder(window, dialogs, args.value(2));
    window.text1()->setText(args.value(3));
    window.option(1)->click();
    window.combo1()->setCurrentIndex(0);
    dialogs.reports = 0;
    dialogs.messages = 0;
    clock.start();
    window.pushButton(2)->click();
    waitUntil([&] { return !window.isRunning(); });
    const qint64 ms = clock.elapsed();
    std::printf("%lld\n", ms);
    if (dialogs.messages != 1 || dialogs.reports != 0) {
        std::fprintf(stderr, "the run of %d files ended with %d messages and %d error reports\n",
                     window.fileList()->count(), dialogs.messages, dialogs.reports);
        return 1;
    }
    return 0;
}

// The longest delay of the event loop during a run whose old target is kept by copying, beside
// the same run keeping it by a hard link (state folder on the output's file system).
int keepCopy(qint64 mib)
{
    QTemporaryDir config, home, appDir, work;
    const QString shm = QStringLiteral("/dev/shm/cindral-bench-state-%1").arg(::getpid());
    const QString local = work.path() + QStringLiteral("/state");
    const auto privateFolder = [](const QString& path) {
        return QDir().mkpath(path) &&
               QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    if (!config.isValid() || !home.isValid() || !appDir.isValid() || !work.isValid() ||
        !privateFolder(shm) || !privateFolder(local))
        return 2;
    struct RemoveState
    {
        QString path;
        ~RemoveState() { QDir(path).removeRecursively(); }
    } removeState{shm};
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    qputenv("HOME", home.path().toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");

    const QString input = work.path() + QStringLiteral("/big.csv");
    const QString outFolder = work.path() + QStringLiteral("/out");
    const QString target = outFolder + QStringLiteral("/big.csv");
    QDir().mkpath(outFolder);
    if (!writeCsv(input, mib)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(input));
        return 2;
    }

    BenchDialogs dialogs;
    Form1 window(dialogs, appDir.path());
    window.Form_Load();
    window.show();
    window.text1()->setText(outFolder);
    window.option(4)->click();
    window.fileList()->appendMany({input});
    std::printf("Window event loop, a 10 ms timer; an old target of %lld MiB kept for undo\n", mib);
    struct Case
    {
        const char* label;
        QString state;
    };
    for (const Case& run : {Case{"run, old target kept by link", local},
                            Case{"run, old target kept by copy", shm}}) {
        qputenv("XDG_STATE_HOME", run.state.toLocal8Bit());
        QFile::remove(target);
        if (!QFile::copy(input, target))
            return 2;
        ::sync();
        LatencyProbe probe;
        QElapsedTimer clock;
        probe.start();
        clock.start();
        window.pushButton(2)->click();
        waitUntil([&] { return !window.isRunning(); });
        probe.stop();
        report(run.label, probe, RunGoalMs, false, clock.elapsed() / 1000.0);
        int kept = 0;
        for (const LastRunEntry& entry : ReadLastRun())
            kept += entry.kind == LastRunEntry::Kept ? 1 : 0;
        if (kept != 1 || dialogs.reports != 0) {
            std::fprintf(stderr, "  expected the old target kept (kept %d, %d error reports)\n",
                         kept, dialogs.reports);
            return 1;
        }
    }
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--keep-copy"))
        return keepCopy(args.value(2, QStringLiteral("600")).toLongLong());
    if (args.size() == 4 && (args[1] == QLatin1String("--run") || args[1] == QLatin1String("--add")))
        return timeOne(args);
    const qint64 fileMib = args.value(1, QStringLiteral("1024")).toLongLong();
    const int treeFiles = args.value(2, QStringLiteral("100000")).toInt();
    const int listItems = args.value(3, QStringLiteral("100000")).toInt();
    if (fileMib <= 0 || treeFiles <= 0 || listItems <= 0) {
        std::fprintf(stderr, "usage: %s [FILE_MIB [TREE_FILES [LIST_ITEMS]]]\n", argv[0]);
        return 2;
    }

    QTemporaryDir config, home, appDir, work;
    if (!config.isValid() || !home.isValid() || !appDir.isValid() || !work.isValid())
        return 2;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    qputenv("HOME", home.path().toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");

    BenchDialogs dialogs;
    Form1 window(dialogs, appDir.path());
    window.Form_Load();
    window.show();
    LatencyProbe probe;
    QElapsedTimer clock;

    // A run over one large file under each option.
    const QString input = work.path() + QStringLiteral("/big.csv");
    const QString outFolder = work.path() + QStringLiteral("/out");
    QDir().mkpath(outFolder);
    if (!writeCsv(input, fileMib)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(input));
        return 2;
    }
    // The input's own writeback would otherwise share the disk with the first runs' syncs.
    ::sync();
    window.text1()->setText(outFolder);
    window.fileList()->appendMany({input});
    const RunCase runs[] = {
        {"run, commas", 1, 0, nullptr},           {"run, commas -> semi-colon", 1, 2, nullptr},
        {"run, commas -> custom", 1, 3, " | "},   {"run, comma-spaces", 2, 0, nullptr},
        {"run, trailing commas", 3, -1, nullptr}, {"run, quotes", 4, -1, nullptr},
    };
    std::printf("Window event loop, a 10 ms timer; file %lld MiB, tree %d files, list %d items\n",
                fileMib, treeFiles, listItems);
    for (const RunCase& run : runs) {
        window.option(run.option)->click();
        if (run.replacement >= 0) {
            QComboBox* combo = run.option == 2 ? window.combo2() : window.combo1();
            combo->setCurrentIndex(run.replacement);
            if (run.custom)
                (run.option == 2 ? window.text3() : window.text2())->setText(run.custom);
        }
        const int messagesBefore = dialogs.messages;
        probe.start();
        clock.start();
        window.pushButton(2)->click();
        waitUntil([&] { return !window.isRunning(); });
        probe.stop();
        report(run.label, probe, RunGoalMs, true, clock.elapsed() / 1000.0);
        if (dialogs.messages != messagesBefore + 1)
            std::fprintf(stderr, "  the run did not end with its message\n");
        QFile::remove(outFolder + QStringLiteral("/big.csv"));
    }
    QFile::remove(input);
    window.fileList()->clear();

    // "Add All File(s) In Folder" over a large tree.
    const QString tree = work.path() + QStringLiteral("/tree");
    if (!makeTree(tree, treeFiles)) {
        std::fprintf(stderr, "cannot make the tree under %s\n", qPrintable(tree));
        return 2;
    }
    dialogs.folder = tree;
    probe.start();
    clock.start();
    QTimer::singleShot(0, &window, [&] { window.pushButton(3)->click(); });
    QCoreApplication::processEvents();
    waitUntil([&] { return !window.isBusy() && window.fileList()->count() >= treeFiles; });
    probe.stop();
    report("add all files in folder", probe, RunGoalMs, true, clock.elapsed() / 1000.0);
    if (window.fileList()->count() != treeFiles)
        std::fprintf(stderr, "  %d items listed of %d\n", window.fileList()->count(), treeFiles);
    window.fileList()->clear();

    // A long list appended at once, scrolled through and cleared, each followed by its paint.
    QStringList items;
    items.reserve(listItems);
    for (int i = 0; i < listItems; ++i)
        items.append(QStringLiteral("/home/user/exports/2024/file%1.csv").arg(i));
    const auto timed = [&](const char* what, auto step) {
        probe.start();
        clock.start();
        QTimer::singleShot(0, &window, step);
        // Long enough for the step, its paint and a few ticks after.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        probe.stop();
        report(what, probe, ListGoalMs, false, clock.elapsed() / 1000.0);
    };
    timed("list: append items", [&] { window.fileList()->appendMany(items); });
    timed("list: scroll to the end", [&] { window.listView()->scrollToBottom(); });
    timed("list: page up x20", [&] {
        QScrollBar* bar = window.listView()->verticalScrollBar();
        for (int i = 0; i < 20; ++i) {
            bar->triggerAction(QAbstractSlider::SliderPageStepSub);
            window.listView()->viewport()->repaint();
        }
    });
    timed("list: clear (Clear List)", [&] { window.pushButton(8)->click(); });
    if (window.fileList()->count() != 0)
        std::fprintf(stderr, "  the list was not cleared\n");

    std::printf(failed ? "Window: a goal was missed.\n" : "Window: every goal met.\n");
    return failed ? 1 : 0;
}
