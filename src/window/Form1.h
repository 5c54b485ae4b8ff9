#pragma once

#include "LastRun.h"
#include "RunWorkers.h"
#include "SettingsStore.h"

#include <QCursor>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;

namespace cindral {

class Dialogs;
class FileRun;
class FileListModel;
class FileListView;
class IntakeQueue;
class PreviewWindow;
struct PreviewInput;
class ProgressBar;
class Trap;

// The main window. Controls carry their design names as object names; the procedures keep
// the names users see in error reports (Form_Load, PushButton2_Click, ...).
class Form1 : public QWidget
{
    Q_OBJECT
    friend class FileRun;

public:
    static constexpr int kPointerDefault = 0;
    static constexpr int kPointerHourglass = 11;
    static constexpr int kPointerCustom = 99;

    Form1(Dialogs& dialogs, const QString& appDir, QWidget* parent = nullptr);
    ~Form1() override;

    // Start-up: run once before the window is first shown.
    void Form_Load();

    // The application title derived from a product name: at most 40 characters.
    static QString AppTitleFrom(const QString& productName);

    Dialogs& dialogs() const { return m_dialogs; }
    SettingsStore& settings() { return m_settings; }
    QString appDir() const { return m_appDir; }

    FileListView* listView() const { return m_listView; }
    FileListModel* fileList() const { return m_fileList; }
    ProgressBar* progressBar() const { return m_progressBar; }
    // n is the number in the design name: 1..5, 8, 9.
    QPushButton* pushButton(int n) const;
    // 1..4.
    QRadioButton* option(int n) const;
    QComboBox* combo1() const { return m_combo1; }
    QComboBox* combo2() const { return m_combo2; }
    // "Where:" for options 1 and 2: everywhere, inside or outside quoted fields.
    QComboBox* combo3() const { return m_combo3; }
    QLineEdit* text1() const { return m_text1; }
    QLineEdit* text2() const { return m_text2; }
    QLineEdit* text3() const { return m_text3; }

    // Busy state: the hourglass shows while at least one long operation runs.
    void beginBusy();
    void endBusy();
    bool isBusy() const { return m_pointer == kPointerHourglass; }
    // 0 arrow, 11 hourglass, 99 the hand cursor (arrow when its file is missing).
    void setPointer(int value);
    int pointer() const { return m_pointer; }
    bool hasHandCursor() const { return m_handCursor.has_value(); }

    // The processing run's work on one file; tests wrap it to act while a file is worked on.
    void setFileWork(FileWork work) { m_fileWork = std::move(work); }
    bool isRunning() const { return m_running; }

    // Fills the file list in order for the add buttons and drops; made on first use.
    IntakeQueue* intakeQueue();

    // The file list's context menu, made for the point (viewport coordinates) it opens at.
    QMenu* fileListMenu() const { return m_fileListMenu; }
    // The open "Preview" window, if any.
    PreviewWindow* previewWindow() const;

signals:
    // Every progress text the run shows, with the bar's value at that moment.
    void progressTextShown(double value, const QString& text);

public slots:
    void PushButton1_Click();
    void PushButton2_Click();
    void PushButton3_Click();
    void PushButton4_Click();
    void PushButton5_Click();
    void PushButton8_Click();
    void PushButton9_Click();
    void OLEDragDrop(const QStringList& paths);
    void RecordSampleFiles();

    void Option1_Click();
    void Option2_Click();
    void Option3_Click();
    void Option4_Click();
    void Combo1_Click();
    void Combo2_Click();
    void Combo3_Click();
    void Text1_Change();
    void Text2_Change();
    void Text3_Change();
    void ListView1_KeyDown(Qt::KeyboardModifiers shift);
    void ListView1_DblClick();
    void ShowFileListMenu(const QPoint& viewportPos);
    void PreviewChanges_Click();
    void UndoLastRun_Click();
    void OpenOutputFolder_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void createRemoveOptions();
    void createOutputFolder();
    void setLayoutTabOrder();
    void connectHandlers();
    void watchPointer();
    void setupAccess();

    void ApplySkin();
    void SetAppTitle();
    void loadHandCursor(const QString& path);
    void restoreOption(int n, const QString& stored);
    void restoreCombo(QComboBox* combo, const QString& stored);
    void restoreWhere(const QString& stored);
    void optionClicked(int clicked);
    void comboClicked(QComboBox* combo, const QString& key, QLineEdit* customText);
    void removeSelectedItem();
    void LoadSampleFiles(FileListModel& list);
    void applyPointer();
    RemoveChoice currentChoice() const;
    void showRunText(const QString& text);
    void showStartCaption();
    void setupFileListMenu();
    PreviewInput previewInput() const;

    Dialogs& m_dialogs;
    QString m_appDir;
    SettingsStore m_settings;

    FileListModel* m_fileList = nullptr;
    FileListView* m_listView = nullptr;
    QPushButton* m_pushButton1 = nullptr;
    QPushButton* m_pushButton2 = nullptr;
    QPushButton* m_pushButton3 = nullptr;
    QPushButton* m_pushButton4 = nullptr;
    QPushButton* m_pushButton5 = nullptr;
    QPushButton* m_pushButton8 = nullptr;
    QPushButton* m_pushButton9 = nullptr;
    QGroupBox* m_frame1 = nullptr;
    QGroupBox* m_frame3 = nullptr;
    QRadioButton* m_option1 = nullptr;
    QRadioButton* m_option2 = nullptr;
    QRadioButton* m_option3 = nullptr;
    QRadioButton* m_option4 = nullptr;
    QComboBox* m_combo1 = nullptr;
    QComboBox* m_combo2 = nullptr;
    QLabel* m_label1 = nullptr;
    QComboBox* m_combo3 = nullptr;
    QLineEdit* m_text1 = nullptr;
    QLineEdit* m_text2 = nullptr;
    QLineEdit* m_text3 = nullptr;
    ProgressBar* m_progressBar = nullptr;

    int m_pointer = kPointerDefault;
    int m_busyCount = 0;
    std::optional<QCursor> m_handCursor;
    // The folder the output-folder chooser opens at, loaded from the settings at every click.
    QString m_lastFolderDot;

    FileWork m_fileWork; // empty: ProcessFile, keeping what it replaces for an undo
    std::unique_ptr<RunKeep> m_runKeep; // the record of the run going on
    QMenu* m_fileListMenu = nullptr;
    QPointer<PreviewWindow> m_preview;
    bool m_running = false;
    struct FileRunDeleter
    {
        void operator()(FileRun* run) const;
    };
    std::unique_ptr<FileRun, FileRunDeleter> m_run; // while a run goes on
    QString m_startCaption; // of PushButton2, which reads "Stop" during a run
    QString m_startName;
    QObject* m_noDoubleClick = nullptr;

    IntakeQueue* m_intake = nullptr;
};

} // namespace cindral
