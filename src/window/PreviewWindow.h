#pragma once

#include "ChangeCount.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QTableWidget;
class QTextEdit;

namespace cindral {

// What a preview looks at: the listed files in order, each with the output the run would
// write, and the choice.
struct PreviewInput
{
    QStringList inputs;
    QStringList outputs;
    RemoveChoice choice;
};

// "Preview": for each listed file, the changes the choice would make (File | Changes | Note),
// and for the selected file up to 50 changed lines before and after. Counted off the UI thread
// in list order; nothing is written. "Refresh" counts again with what `source` gives then.
class PreviewWindow : public QWidget
{
    Q_OBJECT

public:
    PreviewWindow(std::function<PreviewInput()> source, QWidget* parent = nullptr);
    // Stops the counting and waits for it: nothing outlives the window.
    ~PreviewWindow() override;

    QTableWidget* table() const { return m_table; }
    QTextEdit* sample() const { return m_sample; }
    QPushButton* refreshButton() const { return m_refresh; }
    // Whether every file has its count (or its note).
    bool isCounted() const { return m_counted; }

public slots:
    void refresh();

signals:
    void counted();
    void sampleShown();

private:
    struct Row
    {
        qsizetype index = 0;
        FileChanges changes;
        QString note;
    };
    void stop();
    void showRow(const Row& row);
    void showSample();

    std::function<PreviewInput()> m_source;
    PreviewInput m_current;
    QTableWidget* m_table = nullptr;
    QTextEdit* m_sample = nullptr;
    QPushButton* m_refresh = nullptr;
    QLabel* m_status = nullptr;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    QFuture<void> m_counting;
    bool m_counted = false;
    std::shared_ptr<std::atomic<bool>> m_sampleCancel;
    QFutureWatcher<QList<ChangedLine>> m_sampling;
    std::shared_ptr<QString> m_sampleErrorOut;
};

} // namespace cindral
