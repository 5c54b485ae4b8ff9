/*
 * Builds the preview window: a table of per-file change counts filled by a worker thread, and a
 * pane with the changed lines of the selected row, read by a second worker through a future
 * watcher. refresh copies what the source gives into m_current and starts counting; each finished
 * file comes back as a queued call that showRow writes into the table, and a last call marks the
 * count done. Each run and each sample read gets its own shared cancel flag, so calls from a
 * stopped run find their flag set and drop themselves. sourceChanged only compares the source with
 * m_current and switches the out-of-date notice.
 */
#include "PreviewWindow.h"

#include "Contrast.h"
#include "RunClaims.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace cindral {

namespace {

// Spans are taken in the order given, each expected to start at or after the end of the previous
// one, since the plain text between them runs from `at` to `start`; everything is HTML-escaped.
// Example: "abcdef" with the span (2, 2) gives "ab", then "cd" inside the coloured span, then
// "ef".
QString marked(const QString& text, const QList<QPair<int, int>>& spans, const MarkColours& colours)
{
    QString html;
    int at = 0;
    for (const auto& [start, length] : spans) {
        html += text.mid(at, start - at).toHtmlEscaped();
        html += QStringLiteral("<span style=\"background-color:%1; color:%2\">")
                    .arg(colours.background.name(), colours.text.name());
        html += text.mid(start, length).toHtmlEscaped();
        html += QStringLiteral("</span>");
        at = start + length;
    }
    return html + text.mid(at).toHtmlEscaped();
}

// A file that is not text gets that note even when an error is set too; an empty note means the
// file was counted and its number is shown.
QString noteOf(const FileChanges& changes)
{
    if (changes.notText)
        return QStringLiteral("not a text file");
    if (!changes.error.isEmpty())
        return QStringLiteral("cannot be read: ") + changes.error;
    return QString();
}

} // namespace

MarkColours MarkColoursFor(const QPalette& palette, const QColor& hue)
{
    // A tint of the hue over the pane's own background, strong enough to see in a dark scheme,
    // with whichever text reads on it.
    const QColor base = palette.color(QPalette::Base);
    // Each channel moves from the base toward the hue by this share. Example: on a white base, a
    // hue channel of 0.878 with strength 0.3 gives 1 + (0.878 - 1) * 0.3, about 0.963.
    const double strength = IsDark(base) ? 0.45 : 0.3;
    const QColor tint = QColor::fromRgbF(
        float(base.redF() + (hue.redF() - base.redF()) * strength),
        float(base.greenF() + (hue.greenF() - base.greenF()) * strength),
        float(base.blueF() + (hue.blueF() - base.blueF()) * strength));
    return {tint, WithContrast(palette.color(QPalette::Text), tint, 4.5)};
}

PreviewWindow::PreviewWindow(std::function<PreviewInput()> source, QWidget* parent)
    : QWidget(parent, Qt::Window), m_source(std::move(source))
{
    setObjectName(QStringLiteral("PreviewWindow"));
    setWindowTitle(QStringLiteral("Preview"));
    // The window deletes itself when closed, so the destructor's waits run at close.
    setAttribute(Qt::WA_DeleteOnClose);
    // Smaller where the screen is (a large scale factor): the buttons and columns stay on it.
    QSize size(720, 520);
    // boundedTo keeps the smaller of each dimension. Example: 700x500 available gives a bound of
    // 684x460, so the window opens at 684x460; on 1280x800 it stays 720x520.
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() - QSize(16, 40));
    resize(size);

    m_table = new QTableWidget(0, 3, this);
    m_table->setObjectName(QStringLiteral("PreviewTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("File"), QStringLiteral("Changes"),
                                        QStringLiteral("Note")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->hide();
    // Tab moves on to the sample and the buttons; the arrow keys move between the rows.
    m_table->setTabKeyNavigation(false);
    m_table->setAccessibleName(QStringLiteral("Changes per file"));
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);

    m_sample = new QTextEdit(this);
    m_sample->setObjectName(QStringLiteral("PreviewSample"));
    m_sample->setReadOnly(true);
    m_sample->setLineWrapMode(QTextEdit::NoWrap);
    m_sample->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_sample->setFocusPolicy(Qt::StrongFocus);
    m_sample->setTabChangesFocus(true);
    m_sample->setAccessibleName(QStringLiteral("Changed lines of the selected file"));

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(QStringLiteral("PreviewSplitter"));
    splitter->setAccessibleName(QStringLiteral("Files and changed lines"));
    splitter->addWidget(m_table);
    splitter->addWidget(m_sample);

    m_about = new QLabel(this);
    m_about->setObjectName(QStringLiteral("PreviewAbout"));
    m_about->setWordWrap(true);
    m_about->setTextFormat(Qt::PlainText);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("PreviewStatus"));
    m_refresh = new QPushButton(QStringLiteral("&Refresh"), this);
    m_refresh->setObjectName(QStringLiteral("PreviewRefresh"));
    m_close = new QPushButton(QStringLiteral("&Close"), this);
    m_close->setObjectName(QStringLiteral("PreviewClose"));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_status, 1);
    bottom->addWidget(m_refresh);
    bottom->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_about);
    layout->addWidget(splitter, 1);
    layout->addLayout(bottom);
    setTabOrder(m_table, m_sample);
    setTabOrder(m_sample, m_refresh);
    setTabOrder(m_refresh, m_close);

    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    connect(m_refresh, &QPushButton::clicked, this, &PreviewWindow::refresh);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &PreviewWindow::showSample);
    // Runs on the UI thread when a sample read ends; a cancelled read is dropped, and the error
    // text comes from the string the worker wrote into.
    connect(&m_sampling, &QFutureWatcher<QList<ChangedLine>>::finished, this, [this] {
        if (m_sampling.isCanceled())
            return;
        const QList<ChangedLine> lines = m_sampling.result();
        QString html = QStringLiteral("<div style=\"font-family:monospace; white-space:pre\">");
        if (!m_sampleErrorOut->isEmpty())
            html += QStringLiteral("Cannot be read: ") + m_sampleErrorOut->toHtmlEscaped();
        else if (lines.isEmpty())
            html += QStringLiteral("No changes.");
        // Worked out from the pane's current palette at each sample, so a palette change shows
        // from the next sample on.
        const MarkColours removed = MarkColoursFor(m_sample->palette(), RemovedHue);
        const MarkColours added = MarkColoursFor(m_sample->palette(), AddedHue);
        for (const ChangedLine& line : lines) {
            html += QStringLiteral("<b>Line %1</b><br>").arg(line.number);
            html += QStringLiteral("- ") + marked(line.before, line.beforeSpans, removed) +
                    QStringLiteral("<br>");
            html += QStringLiteral("+ ") + marked(line.after, line.afterSpans, added) +
                    QStringLiteral("<br><br>");
        }
        m_sample->setHtml(html + QStringLiteral("</div>"));
        emit sampleShown();
    });
    // Counting starts as soon as the window is built.
    refresh();
}

PreviewWindow::~PreviewWindow()
{
    // Both workers end before the members they use go: the counting through stop, then the sample
    // read.
    stop();
    if (m_sampleCancel)
        m_sampleCancel->store(true);
    m_sampling.waitForFinished();
}

void PreviewWindow::stop()
{
    if (m_cancel)
        m_cancel->store(true);
    m_counting.waitForFinished();
}

void PreviewWindow::refresh()
{
    // Waits for the previous run, so at most one counting worker exists, and its still-queued
    // calls now carry a set flag.
    stop();
    m_current = m_source();
    m_counted = false;
    m_sample->clear();
    m_table->clearContents();
    // One row per input, counts and notes empty until showRow fills them.
    m_table->setRowCount(int(m_current.inputs.size()));
    for (int i = 0; i < m_current.inputs.size(); ++i) {
        m_table->setItem(i, 0, new QTableWidgetItem(m_current.inputs[i]));
        m_table->setItem(i, 1, new QTableWidgetItem(QString()));
        m_table->setItem(i, 2, new QTableWidgetItem(QString()));
    }
    m_outOfDate = false;
    showAbout();
    m_status->setText(QStringLiteral("Counting..."));

    // The worker reports each file as it is done, in list order, through queued calls: a
    // window closed meanwhile drops them with its events.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    // The worker copies the input and the flag; `this` is used only inside the queued lambdas,
    // which run on the UI thread.
    m_counting = QtConcurrent::run([this, input = m_current, cancel = m_cancel] {
        // Outputs refused as a run would refuse them: mirrored by claims in list order.
        RunClaims claims;
        for (const QString& path : input.inputs)
            claims.addPending(path);
        for (qsizetype i = 0; i < input.inputs.size() && !cancel->load(); ++i) {
            Row row;
            row.index = i;
            const RunClaims::Claim claim = claims.claim(input.inputs[i], input.outputs[i]);
            row.changes = CountFileChanges(input.inputs[i], input.choice, cancel.get());
            // A cancel seen inside the count ends the worker without the final call, so m_counted
            // stays false.
            if (row.changes.cancelled)
                return;
            row.note = noteOf(row.changes);
            // A refused claim replaces the note unless the file is not text; only a file with no
            // note records its output as written.
            if (claim.refused && !row.changes.notText)
                row.note = QStringLiteral("same name as another file of the run");
            else if (row.note.isEmpty())
                claims.recordWritten(claim);
            QMetaObject::invokeMethod(
                this,
                [this, row, cancel] {
                    // Checked again on the UI thread, because refresh or the destructor may set
                    // the flag after the call was posted.
                    if (!cancel->load())
                        showRow(row);
                },
                Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(
            this,
            [this, cancel] {
                // Only the run whose flag is still clear marks the count done and emits counted.
                if (cancel->load())
                    return;
                m_counted = true;
                m_status->setText(QStringLiteral("Nothing is written until you start removing."));
                emit counted();
            },
            Qt::QueuedConnection);
    });
}

void PreviewWindow::sourceChanged()
{
    const PreviewInput now = m_source();
    // Only inputs, outputs, description and the custom text of the choice are compared; nothing
    // else in the choice counts here.
    const bool changed = now.inputs != m_current.inputs || now.outputs != m_current.outputs ||
                         now.description != m_current.description ||
                         now.choice.customText != m_current.choice.customText;
    // Only a switch of state redraws the notice; a source that goes back to what was counted
    // clears it again.
    if (changed == m_outOfDate)
        return;
    m_outOfDate = changed;
    showAbout();
}

QString PreviewWindow::aboutText() const
{
    QString text = QStringLiteral("Counted for: ") + m_current.description;
    if (m_outOfDate)
        text += QStringLiteral("\nOut of date: the choice, the output folder or the list has "
                               "changed since. Press Refresh to count again.");
    return text;
}

void PreviewWindow::showAbout()
{
    m_about->setText(aboutText());
    QFont font = m_about->font();
    font.setBold(m_outOfDate);
    m_about->setFont(font);
}

void PreviewWindow::showRow(const Row& row)
{
    const int r = int(row.index);
    // A row index past the table's current rows is ignored.
    if (r >= m_table->rowCount())
        return;
    // A file with a note shows no number in the Changes column.
    const bool counted = row.note.isEmpty();
    m_table->item(r, 1)->setText(counted ? QString::number(row.changes.changes) : QString());
    m_table->item(r, 1)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_table->item(r, 2)->setText(row.note);
}

void PreviewWindow::showSample()
{
    const QList<QTableWidgetItem*> selected = m_table->selectedItems();
    if (selected.isEmpty())
        return;
    const int r = selected.first()->row();
    // The row is checked against m_current, the list the table was built from.
    if (r < 0 || r >= m_current.inputs.size())
        return;
    // The old read is told to stop; the new flag and the new error string belong to this read
    // alone, so the old worker can't write into the string the next result is shown with.
    if (m_sampleCancel)
        m_sampleCancel->store(true);
    m_sampleCancel = std::make_shared<std::atomic<bool>>(false);
    m_sampleErrorOut = std::make_shared<QString>();
    m_sample->setPlainText(QStringLiteral("Reading..."));
    m_sampling.setFuture(QtConcurrent::run(
        [path = m_current.inputs[r], choice = m_current.choice, cancel = m_sampleCancel,
         error = m_sampleErrorOut] {
            // At most 50 changed lines come back; a read error goes into the shared string, not
            // the result.
            return ChangedLines(path, choice, 50, error.get(), cancel.get());
        }));
}

} // namespace cindral
