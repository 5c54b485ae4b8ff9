/*
 * Builds the window's starting state and its look. Form_Load runs each setup action as a numbered
 * step of one Trap, in a fixed order: the skin, the title and icon, the hand cursor when its file
 * is present, the list column, the text boxes, the option buttons and the three combo boxes, each
 * filled and then set from the stored settings. ApplySkin and loadHandCursor both read their files
 * through readWholeFile, and AppTitleFrom shortens the product name that SetAppTitle passes on.
 */
#include "Form1.h"

#include "Contrast.h"
#include "ErrorReport.h"
#include "FileListView.h"
#include "PathHelpers.h"
#include "QtDialogs.h"
#include "RuntimeError.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>

namespace cindral {

namespace {

const QString kProductName = QStringLiteral("Cindral");
// The list control shows the column's 7000 twips as whole pixels.
constexpr int kColumnWidth = 7000 / 15;

QByteArray readWholeFile(const QString& path)
{
    QFile file(path);
    // A file that can't be opened throws instead of giving an empty array; a permissions error
    // gets a fixed text, and any other error gets Qt's own error string.
    if (!file.open(QIODevice::ReadOnly))
        throw RuntimeError(file.error() == QFileDevice::PermissionsError
                               ? QStringLiteral("Permission denied")
                               : file.errorString());
    return file.readAll();
}

} // namespace

void Form1::Form_Load()
{
    Trap trap(m_dialogs, QStringLiteral("Form1"), QStringLiteral("Form_Load"));
    trap.step(102, [&] { ApplySkin(); });
    trap.step(104, [&] {
        setWindowTitle(kProductName);
        setWindowIcon(QApplication::windowIcon());
        SetAppTitle();
    });
    bool cursorExists = false;
    // The existence test and the load are separate steps, so when the cursor file is absent the
    // load step never runs and m_handCursor stays as it was.
    trap.step(106, [&] { cursorExists = PathExists(m_appDir + QStringLiteral("/HAND-M.CUR")); });
    if (cursorExists)
        trap.step(108, [&] { loadHandCursor(m_appDir + QStringLiteral("/HAND-M.CUR")); });
    trap.step(110, [&] {
        // Sample files are recorded only while the Snapshot setting is empty or absent, since an
        // empty QString is its default.
        if (m_settings.text(QStringLiteral("Snapshot"), QString()).isEmpty())
            RecordSampleFiles();
    });
    trap.step(128, [&] { m_listView->addColumnHeader(QStringLiteral("File(s)")); });
    trap.step(130, [&] { m_listView->setColumnWidth1(kColumnWidth); });
    trap.step(132, [&] {
        const QString desktop = GetSpecialFolderDir();
        m_text1->setText(m_settings.text(QStringLiteral("Text1"), desktop));
    });
    // With nothing stored, Option1 starts chosen ("1") and Options 2 to 4 start unchosen ("0").
    trap.step(134, [&] { restoreOption(1, m_settings.text(QStringLiteral("Option1"), "1")); });
    trap.step(136, [&] { restoreOption(2, m_settings.text(QStringLiteral("Option2"), "0")); });
    trap.step(138, [&] { restoreOption(3, m_settings.text(QStringLiteral("Option3"), "0")); });
    trap.step(140, [&] { restoreOption(4, m_settings.text(QStringLiteral("Option4"), "0")); });
    const QStringList replacements{QStringLiteral("Nothing"), QStringLiteral("Comma-space"),
                                   QStringLiteral("Semi-colon"), QStringLiteral("Custom")};
    // The step number goes up by 2 per item: m_combo1's four items take 142 to 148 and m_combo2's
    // take 150 to 156, so the restore after them continues at 158.
    int line = 142;
    for (QComboBox* combo : {m_combo1, m_combo2}) {
        for (const QString& item : replacements) {
            trap.step(line, [&] {
                combo->addItem(item);
                // Filling a list selects nothing; only the restore below picks a position.
                combo->setCurrentIndex(-1);
            });
            line += 2;
        }
    }
    trap.step(158, [&] { restoreCombo(m_combo1, m_settings.text(QStringLiteral("Combo1"), "0")); });
    trap.step(160, [&] { restoreCombo(m_combo2, m_settings.text(QStringLiteral("Combo2"), "0")); });
    trap.step(162, [&] { m_text2->setText(m_settings.text(QStringLiteral("Text2"), "|")); });
    trap.step(164, [&] { m_text3->setText(m_settings.text(QStringLiteral("Text3"), "|")); });
    // The same numbering applies to m_combo3's three items: 166, 168 and 170, which leaves 172 for
    // the restore.
    line = 166;
    for (const QString& item :
         {QStringLiteral("Everywhere"), QStringLiteral("Inside quoted fields only"),
          QStringLiteral("Outside quoted fields only")}) {
        trap.step(line, [&] {
            m_combo3->addItem(item);
            m_combo3->setCurrentIndex(-1);
        });
        line += 2;
    }
    trap.step(172, [&] { restoreWhere(m_settings.text(QStringLiteral("Where"), "0")); });
}

void Form1::ApplySkin()
{
    const QString skinPath = m_appDir + QStringLiteral("/x/o.cjs");
    // Without a skin file nothing changes: the window keeps its default palette and gets no style
    // sheet.
    if (!QFileInfo(skinPath).isFile())
        return;

    // The button face with its own text colour, so the pair reads under any colour scheme.
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    const QColor buttonText = QApplication::palette().color(QPalette::ButtonText);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, buttonFace);
    palette.setColor(QPalette::WindowText, buttonText);
    setPalette(palette);

    // Only radio buttons, check boxes, group boxes and labels get the button-face pair; every
    // other child keeps its palette.
    for (QWidget* child : findChildren<QWidget*>()) {
        if (qobject_cast<QRadioButton*>(child) || qobject_cast<QCheckBox*>(child) ||
            qobject_cast<QGroupBox*>(child) || qobject_cast<QLabel*>(child)) {
            QPalette own = child->palette();
            own.setColor(QPalette::Window, buttonFace);
            own.setColor(QPalette::WindowText, buttonText);
            child->setPalette(own);
        }
    }

    // Under a dark scheme the skin draws with the palette's colours, each made to read first.
    // Qt takes a sheet's palette() from the application, so the checked colours go in by name.
    const bool dark = IsDark(buttonFace);
    // The dynamic property is set before the sheet, so a selector on it in the sheet matches when
    // the sheet is applied.
    setProperty("scheme", dark ? "dark" : "light");
    const QPalette app = QApplication::palette();
    const QColor base = app.color(QPalette::Base);
    // Text is held to 4.5 against its background, while the highlight and mid colours are held to
    // 3.0 against the button face; the highlighted text is checked against the adjusted highlight,
    // so that one is computed first.
    const QColor highlight = WithContrast(app.color(QPalette::Highlight), buttonFace, 3.0);
    const QList<std::pair<const char*, QColor>> roles{
        {"button-text", WithContrast(buttonText, buttonFace, 4.5)},
        {"button", buttonFace},
        {"base", base},
        {"text", WithContrast(app.color(QPalette::Text), base, 4.5)},
        {"mid", WithContrast(app.color(QPalette::Mid), buttonFace, 3.0)},
        {"highlighted-text", WithContrast(app.color(QPalette::HighlightedText), highlight, 4.5)},
        {"highlight", highlight}};
    // This read can still throw, for example on an unreadable file; the palettes above are then
    // already set, but no sheet is applied.
    QString sheet = QString::fromUtf8(readWholeFile(skinPath));
    // Each palette(role) token becomes a #rrggbb colour name, so palette(base) turns into the base
    // colour; a token whose role isn't listed stays as written.
    for (const auto& [role, colour] : roles)
        sheet.replace(QStringLiteral("palette(%1)").arg(QLatin1String(role)), colour.name());

    // The skin itself is a Qt style sheet.
    setStyleSheet(sheet);
}

QString Form1::AppTitleFrom(const QString& productName)
{
    constexpr qsizetype kLongest = 40;
    QString title = productName;
    // A name without a space keeps the whole name; otherwise at least its last word goes.
    do {
        const qsizetype space = title.lastIndexOf(QLatin1Char(' '));
        if (space < 0)
            break;
        title.truncate(space);
    } while (title.size() > kLongest);
    if (title.size() > kLongest)
        title.truncate(kLongest);
    return title;
}

void Form1::SetAppTitle()
{
    SetApplicationTitle(AppTitleFrom(kProductName));
}

void Form1::loadHandCursor(const QString& path)
{
    const QByteArray bytes = readWholeFile(path);
    QPixmap image;
    if (!image.loadFromData(bytes))
        throw RuntimeError(QStringLiteral("Invalid picture"));
    // Qt reads a cursor file as an icon and drops its hot spot: bytes 10-13 hold it.
    int hotX = -1;
    int hotY = -1;
    // The hot spot is read only from a file of at least 14 bytes whose third byte is 2; otherwise
    // both values stay -1, which QCursor takes as the image's centre. Each value is two
    // little-endian bytes, so 16 then 0 gives 16.
    if (bytes.size() >= 14 && bytes.at(2) == 2) {
        const auto u8 = [&](int i) { return static_cast<unsigned char>(bytes.at(i)); };
        hotX = u8(10) | (u8(11) << 8);
        hotY = u8(12) | (u8(13) << 8);
    }
    m_handCursor = QCursor(image, hotX, hotY);
}

} // namespace cindral
