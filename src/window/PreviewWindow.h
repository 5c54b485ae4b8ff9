#pragma once

#include "ChangeCount.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QColor>
#include <QPalette>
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
    // The option, replacement and scope in the window's words.
    QString description;
};

// The colours of a marked change in the sample pane: a tint of `hue` that shows under the
// pane's palette, light or dark, and a text colour that reads on it (4.5:1 at least).
struct MarkColours
{
    QColor background;
    QColor text;
};
MarkColours MarkColoursFor(const QPalette& palette, const QColor& hue);
inline const QColor RemovedHue{0xe0, 0x40, 0x30};
inline const QColor AddedHue{0x30, 0xa0, 0x40};

// "Preview": for each listed file, the changes the choice would make (File | Changes | Note),
// and for the selected file up to 50 changed lines before and after. Counted off the UI thread
// in list order; nothing is written. "Refresh" counts again with what `source` gives then. It
// says what it counted for, and that it is out of date once `source` gives something else.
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
    QPushButton* closeButton() const { return m_close; }
    // "Counted for: ..." and, once out of date, what to do about it.
    QString aboutText() const;
    bool isOutOfDate() const { return m_outOfDate; }
    // Whether every file has its count (or its note).
    bool isCounted() const { return m_counted; }

public slots:
    void refresh();
    // Something the count depends on may have changed: looks whether it did.
    void sourceChanged();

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
    void showAbout();

    std::function<PreviewInput()> m_source;
    PreviewInput m_current;
    QTableWidget* m_table = nullptr;
    QTextEdit* m_sample = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_close = nullptr;
    QLabel* m_about = nullptr;
    QLabel* m_status = nullptr;
    bool m_outOfDate = false;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    QFuture<void> m_counting;
    bool m_counted = false;
    std::shared_ptr<std::atomic<bool>> m_sampleCancel;
    QFutureWatcher<QList<ChangedLine>> m_sampling;
    std::shared_ptr<QString> m_sampleErrorOut;
};

} // namespace cindral
