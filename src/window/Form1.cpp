/*
 * Builds the main window in code. Each control is created with an object name and placed at fixed
 * twip coordinates converted to pixels, then the controls are chained for tab order and wired to
 * the window's handlers. The constructor's order matters: the controls must exist before the later
 * setup calls, and the fit to the screen comes last, once every control has its designed geometry.
 * The pushButton and option accessors map the designed control numbers back to the widgets and
 * give null for numbers that have no control.
 */
#include "Form1.h"

#include "Dialogs.h"
#include "FileListModel.h"
#include "FileListView.h"
#include "ListReorder.h"
#include "ProgressBar.h"

#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include <algorithm>
#include <limits>

namespace cindral {

namespace {

// The layout is kept in twips, as designed; 15 twips make a pixel.
int px(int twips)
{
    // Rounds to the nearest pixel: 120 twips give 8 and 405 give 27.
    return qRound(twips / 15.0);
}

void place(QWidget* widget, int left, int top, int width, int height)
{
    widget->setGeometry(px(left), px(top), px(width), px(height));
}

// The "Where:" row below the remove options: the frame is that much taller, and what lies below
// it moves down by as much.
constexpr int kWhereRow = 420;

template <typename Widget, typename... Args>
Widget* makeControl(QWidget* parent, const char* name, Args&&... args)
{
    // The parent goes last, as in the Qt constructors used here, for example QPushButton(text,
    // parent). The parent then owns the widget.
    auto* widget = new Widget(std::forward<Args>(args)..., parent);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Frames and option buttons paint their own white background, so a skin can recolour
// exactly those controls. Black text on it, whatever the colour scheme.
void paintBackground(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::WindowText, Qt::black);
    widget->setPalette(palette);
    // Without autofill, the palette's Window colour is not painted behind the widget.
    widget->setAutoFillBackground(true);
}

// Room left for the window manager's title bar and borders.
constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 40;

// A screen too small for the design (a large scale factor on a small screen) gets the same
// layout scaled down to fit; on any other the layout stays exactly as designed.
void fitToScreen(QWidget* window, const QRect& available)
{
    // Takes the smallest of 1 and the two ratios of room to design size. For example, the 536 by
    // 518 window on an area 480 pixels tall gets (480 - 40) / 518, about 0.849.
    const double factor =
        std::min({1.0, double(available.width() - kFrameWidth) / window->width(),
                  double(available.height() - kFrameHeight) / window->height()});
    // When there is no room at all, the design is kept as it is rather than collapsing the window.
    if (factor >= 1.0 || factor <= 0.0)
        return;
    const auto scaled = [factor](const QRect& r) {
        // Edges are scaled rather than sizes, so controls that touch stay touching after rounding.
        const int left = qRound(r.left() * factor);
        const int top = qRound(r.top() * factor);
        return QRect(left, top, qRound((r.left() + r.width()) * factor) - left,
                     qRound((r.top() + r.height()) * factor) - top);
    };
    QList<QWidget*> placed;
    // Only direct children and the direct children of frames are rescaled, and separate windows
    // are skipped. Frame contents have coordinates relative to their frame, so both levels take
    // the same factor.
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow())
            continue;
        placed.append(child);
        if (qobject_cast<QGroupBox*>(child))
            placed.append(child->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    }
    for (QWidget* child : placed)
        child->setGeometry(scaled(child->geometry()));
    QFont font = window->font();
    // The font shrinks by the same factor, so the texts still fit the smaller controls.
    font.setPointSizeF(font.pointSizeF() * factor);
    window->setFont(font);
    // The fixed size is the scaled window rectangle: 536 by 518 at about 0.849 becomes 455 by 440.
    window->setFixedSize(scaled(QRect(QPoint(0, 0), window->size())).size());
}

} // namespace

Form1::Form1(Dialogs& dialogs, const QString& appDir, QWidget* parent)
    : QWidget(parent), m_dialogs(dialogs), m_appDir(appDir)
{
    setObjectName(QStringLiteral("Form1"));
    setFont(QFont(QStringLiteral("Arial"), 9, QFont::Bold));
    paintBackground(this, Qt::white);
    // 8040 by 7770 twips, which is 536 by 518 pixels, including the Where row.
    setFixedSize(px(8040), px(7350 + kWhereRow));

    createControls();
    setLayoutTabOrder();
    connectHandlers();
    setupAccess();
    setupFileListMenu();
    watchPointer();

    // Without a primary screen, the window keeps its design size and its default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        fitToScreen(this, screen->availableGeometry());
        // Centring comes after the scaling, so it uses the final size.
        move(screen->availableGeometry().center() - rect().center());
    }
}

void Form1::createControls()
{
    // The window owns the model, and the view gets it before the view is placed.
    m_fileList = new FileListModel(this);
    m_fileList->setObjectName(QStringLiteral("FileList"));
    m_listView = makeControl<FileListView>(this, "ListView1");
    m_listView->setFileList(m_fileList);
    place(m_listView, 120, 120, 7800, 2220);

    m_pushButton1 = makeControl<QPushButton>(this, "PushButton1", QStringLiteral("Add File(s)"));
    place(m_pushButton1, 120, 2430, 3840, 405);
    m_pushButton3 =
        makeControl<QPushButton>(this, "PushButton3", QStringLiteral("Add All File(s) In Folder"));
    place(m_pushButton3, 4080, 2430, 3840, 405);
    m_pushButton8 = makeControl<QPushButton>(this, "PushButton8", QStringLiteral("Clear List"));
    place(m_pushButton8, 120, 2940, 3840, 405);
    m_pushButton9 =
        makeControl<QPushButton>(this, "PushButton9", QStringLiteral("Load Sample/Example Files"));
    place(m_pushButton9, 4080, 2940, 3840, 405);

    createRemoveOptions();
    createOutputFolder();

    m_pushButton2 = makeControl<QPushButton>(this, "PushButton2", QStringLiteral("Start Removing"));
    place(m_pushButton2, 120, 6300 + kWhereRow, 7800, 405);

    m_progressBar = makeControl<ProgressBar>(this, "ProgressBar1");
    place(m_progressBar, 120, 6825 + kWhereRow, 7800, 405);
}

void Form1::createRemoveOptions()
{
    m_frame3 = makeControl<QGroupBox>(this, "Frame3", QStringLiteral("Remove Options"));
    paintBackground(m_frame3, Qt::white);
    place(m_frame3, 120, 3420, 7800, 1875 + kWhereRow);

    m_option1 = makeControl<QRadioButton>(m_frame3, "Option1",
                                          QStringLiteral("Remove all commas and replace with"));
    place(m_option1, 240, 300, 3600, 255);
    m_combo1 = makeControl<QComboBox>(m_frame3, "Combo1");
    place(m_combo1, 3960, 255, 2295, 345);
    m_option2 = makeControl<QRadioButton>(
        m_frame3, "Option2", QStringLiteral("Remove all comma-spaces and replace with"));
    place(m_option2, 240, 720, 4695, 255);
    m_combo2 = makeControl<QComboBox>(m_frame3, "Combo2");
    place(m_combo2, 4560, 675, 1695, 345);
    m_option3 = makeControl<QRadioButton>(
        m_frame3, "Option3", QStringLiteral("Remove extra commas at the end of each line"));
    place(m_option3, 240, 1080, 4695, 255);
    m_option4 = makeControl<QRadioButton>(
        m_frame3, "Option4", QStringLiteral("Remove all quotation marks (\") from files"));
    place(m_option4, 240, 1440, 4695, 255);
    for (QRadioButton* option : {m_option1, m_option2, m_option3, m_option4})
        paintBackground(option, Qt::white);
    // Option1 starts checked, so one remove option is selected from the start.
    m_option1->setChecked(true);

    m_text2 = makeControl<QLineEdit>(m_frame3, "Text2", QStringLiteral("Text2"));
    place(m_text2, 6360, 255, 1215, 345);
    m_text3 = makeControl<QLineEdit>(m_frame3, "Text3", QStringLiteral("Text3"));
    place(m_text3, 6360, 675, 1215, 345);

    m_pushButton5 = makeControl<QPushButton>(m_frame3, "PushButton5", QStringLiteral("?"));
    place(m_pushButton5, 6960, 1350, 600, 345);

    m_label1 = makeControl<QLabel>(m_frame3, "Label1", QStringLiteral("Where:"));
    paintBackground(m_label1, Qt::white);
    place(m_label1, 240, 1845, 780, 255);
    m_combo3 = makeControl<QComboBox>(m_frame3, "Combo3");
    place(m_combo3, 1080, 1800, 3480, 345);
    m_label1->setBuddy(m_combo3);
}

void Form1::createOutputFolder()
{
    m_frame1 =
        makeControl<QGroupBox>(this, "Frame1", QStringLiteral("Save Results To This Folder"));
    paintBackground(m_frame1, Qt::white);
    place(m_frame1, 120, 5370 + kWhereRow, 7800, 810);

    m_text1 = makeControl<QLineEdit>(m_frame1, "Text1");
    place(m_text1, 240, 300, 6630, 345);
    m_pushButton4 = makeControl<QPushButton>(m_frame1, "PushButton4", QStringLiteral("..."));
    place(m_pushButton4, 6960, 300, 600, 345);

    // Paths and custom texts are not cut at QLineEdit's default of 32,767 characters.
    for (QLineEdit* box : {m_text1, m_text2, m_text3})
        box->setMaxLength(std::numeric_limits<int>::max());
}

void Form1::setLayoutTabOrder()
{
    // Top to bottom, left to right, as the controls stand.
    const QList<QWidget*> order{
        m_listView, m_pushButton1, m_pushButton3, m_pushButton8, m_pushButton9,
        m_option1,  m_combo1,      m_text2,       m_option2,     m_combo2,
        m_text3,    m_option3,     m_option4,     m_pushButton5, m_combo3,
        m_text1,    m_pushButton4, m_pushButton2};
    // Controls that take no focus are no tab stops; chaining them would move their children.
    QWidget* previous = nullptr;
    for (QWidget* widget : order) {
        // For example, if m_option3 took no tab focus, m_text3 would be chained straight to
        // m_option4.
        if (!(widget->focusPolicy() & Qt::TabFocus))
            continue;
        // The first tab stop only becomes the previous one; each stop after it is linked to the
        // one before.
        if (previous)
            setTabOrder(previous, widget);
        previous = widget;
    }
}

void Form1::connectHandlers()
{
    connect(m_pushButton1, &QPushButton::clicked, this, &Form1::PushButton1_Click);
    connect(m_pushButton2, &QPushButton::clicked, this, &Form1::PushButton2_Click);
    connect(m_pushButton3, &QPushButton::clicked, this, &Form1::PushButton3_Click);
    connect(m_pushButton4, &QPushButton::clicked, this, &Form1::PushButton4_Click);
    connect(m_pushButton5, &QPushButton::clicked, this, &Form1::PushButton5_Click);
    connect(m_pushButton8, &QPushButton::clicked, this, &Form1::PushButton8_Click);
    connect(m_pushButton9, &QPushButton::clicked, this, &Form1::PushButton9_Click);

    connect(m_option1, &QRadioButton::clicked, this, &Form1::Option1_Click);
    connect(m_option2, &QRadioButton::clicked, this, &Form1::Option2_Click);
    connect(m_option3, &QRadioButton::clicked, this, &Form1::Option3_Click);
    connect(m_option4, &QRadioButton::clicked, this, &Form1::Option4_Click);
    // activated fires only for a user's choice, not when code sets the current index.
    connect(m_combo1, &QComboBox::activated, this, &Form1::Combo1_Click);
    connect(m_combo2, &QComboBox::activated, this, &Form1::Combo2_Click);
    connect(m_combo3, &QComboBox::activated, this, &Form1::Combo3_Click);
    // textChanged, unlike textEdited, also fires when code sets the text.
    connect(m_text1, &QLineEdit::textChanged, this, &Form1::Text1_Change);
    connect(m_text2, &QLineEdit::textChanged, this, &Form1::Text2_Change);
    connect(m_text3, &QLineEdit::textChanged, this, &Form1::Text3_Change);

    connect(m_listView, &FileListView::deleteKeyPressed, this, &Form1::ListView1_KeyDown);
    connect(m_listView, &FileListView::listDoubleClicked, this, &Form1::ListView1_DblClick);
    connect(m_listView, &FileListView::filesDropped, this, &Form1::OLEDragDrop);
    // The reordering helper is created here with the window and the view; no field keeps it.
    new ListReorder(*this, m_listView, m_appDir);
}

QPushButton* Form1::pushButton(int n) const
{
    // Numbers 6 and 7 have no button; they and any other unlisted number give null.
    switch (n) {
    case 1:
        return m_pushButton1;
    case 2:
        return m_pushButton2;
    case 3:
        return m_pushButton3;
    case 4:
        return m_pushButton4;
    case 5:
        return m_pushButton5;
    case 8:
        return m_pushButton8;
    case 9:
        return m_pushButton9;
    default:
        return nullptr;
    }
}

QRadioButton* Form1::option(int n) const
{
    // Only 1 to 4 name option buttons; every other number gives null.
    switch (n) {
    case 1:
        return m_option1;
    case 2:
        return m_option2;
    case 3:
        return m_option3;
    case 4:
        return m_option4;
    default:
        return nullptr;
    }
}

} // namespace cindral
