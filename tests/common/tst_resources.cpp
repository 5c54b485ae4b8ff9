/*
 * Loads the shipped cursor, drag icon, application icons and style sheet from the resource folder,
 * and checks what the window relies on. The cursor header is read by hand to get the hot spot,
 * which must land on an opaque pixel. The style sheet is applied to a window built like the real
 * one, with a message handler collecting every warning during parsing and polishing. Afterwards
 * the content rectangles of the smallest controls must still fit a line of the bold font. The
 * widget subclasses exist only to reach the protected initStyleOption.
 */
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QFile>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTest>
#include <QtEndian>

// The resource files themselves, checked in their source folder.
class tst_Resources : public QObject
{
    Q_OBJECT

private slots:
    void cursorLoadsWithItsHotSpotOnTheHand();
    void dragIconLoads();
    void appIconsHaveTheirSizes_data();
    void appIconsHaveTheirSizes();
    void skinParsesAndLeavesRoomForCaptions();

private:
    // Pastes the CINDRAL_RESOURCES_DIR string literal and a slash before the name at compile time.
    static QString resource(const QString& name) { return QStringLiteral(CINDRAL_RESOURCES_DIR "/") + name; }
};

void tst_Resources::cursorLoadsWithItsHotSpotOnTheHand()
{
    QFile file(resource(QStringLiteral("HAND-M.CUR")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // A CUR file has a 6-byte header and a 16-byte entry, 22 bytes in all. Anything not larger
    // cannot hold the fields read below.
    QVERIFY(bytes.size() > 22);
    QCOMPARE(qFromLittleEndian<quint16>(bytes.constData() + 2), quint16(2)); // a cursor, not an icon
    QCOMPARE(qFromLittleEndian<quint16>(bytes.constData() + 4), quint16(1));
    // In a cursor entry the bytes at 10 and 12, which an icon uses for planes and bit count, hold
    // the hot spot's x and y.
    const int hotX = qFromLittleEndian<quint16>(bytes.constData() + 10);
    const int hotY = qFromLittleEndian<quint16>(bytes.constData() + 12);

    const QPixmap pixmap(file.fileName());
    QVERIFY(!pixmap.isNull());
    QCOMPARE(pixmap.size(), QSize(32, 32));
    QVERIFY2(pixmap.rect().contains(hotX, hotY), qPrintable(QStringLiteral("hot spot %1,%2").arg(hotX).arg(hotY)));
    // The point that clicks must be on the drawn finger, and the corners see-through.
    const QImage image = pixmap.toImage();
    QCOMPARE(qAlpha(image.pixel(hotX, hotY)), 255);
    QCOMPARE(qAlpha(image.pixel(0, 31)), 0);
    QCOMPARE(qAlpha(image.pixel(31, 0)), 0);

    // The cursor is built with the hot spot read from the file, not one QPixmap would pick.
    const QCursor cursor(pixmap, hotX, hotY);
    QCOMPARE(cursor.hotSpot(), QPoint(hotX, hotY));
}

void tst_Resources::dragIconLoads()
{
    const QPixmap pixmap(resource(QStringLiteral("drag.ico")));
    QVERIFY(!pixmap.isNull());
    QCOMPARE(pixmap.size(), QSize(32, 32));
    QVERIFY(pixmap.hasAlphaChannel());
    QCOMPARE(qAlpha(pixmap.toImage().pixel(0, 31)), 0);
    // The icon must also be usable as a bitmap cursor during drags.
    QCOMPARE(QCursor(pixmap).shape(), Qt::BitmapCursor);
}

void tst_Resources::appIconsHaveTheirSizes_data()
{
    QTest::addColumn<int>("size");
    // One data row per size, so each missing or wrong-sized PNG fails on its own.
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        QTest::addRow("%d px", size) << size;
}

void tst_Resources::appIconsHaveTheirSizes()
{
    QFETCH(int, size);
    // The size goes into both halves of the folder name, for example "32x32".
    const QPixmap pixmap(resource(QStringLiteral("icons/hicolor/%1x%1/apps/cindral.png").arg(size)));
    QVERIFY(!pixmap.isNull());
    QCOMPARE(pixmap.size(), QSize(size, size));
    QVERIFY(pixmap.hasAlphaChannel());
}

namespace {

// Shared between the handler and the test, and cleared before each use.
QStringList g_warnings;

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Debug and info output is ignored, while warnings, criticals and fatals are kept. Style sheet
    // parse problems arrive as warnings.
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings << message;
}

class Button : public QPushButton
{
public:
    using QPushButton::QPushButton;
    QRect captionRect() const
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        // Asks the active style, which the style sheet now drives, where the caption goes inside
        // the button's frame and padding.
        return style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    }
};

class LineEdit : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;
    QRect textRect() const
    {
        QStyleOptionFrame option;
        initStyleOption(&option);
        // Gives the text area the style leaves inside a line edit's frame and padding.
        return style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    }
};

} // namespace

void tst_Resources::skinParsesAndLeavesRoomForCaptions()
{
    QFile file(resource(QStringLiteral("x/o.cjs")));
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));

    QWidget window;
    // The object names and the 536 by 490 fixed size follow the window the sheet is written for,
    // so selectors that name these widgets apply here too.
    window.setObjectName(QStringLiteral("Form1"));
    QFont font(QStringLiteral("Arial"), 9);
    font.setBold(true);
    window.setFont(font);
    // Sizes are fixed before the sheet is applied, so a sheet that enlarged padding cannot grow
    // the controls to hide the shortage.
    window.setFixedSize(536, 490);
    // The window's smallest controls: the 27 px buttons, the 23 px "?" button and text boxes.
    auto* wide = new Button(QStringLiteral("Load Sample/Example Files"), &window);
    wide->setObjectName(QStringLiteral("PushButton9"));
    wide->setGeometry(272, 196, 256, 27);
    auto* small = new Button(QStringLiteral("?"), &window);
    small->setObjectName(QStringLiteral("PushButton5"));
    small->setGeometry(464, 90, 40, 23);
    auto* text = new LineEdit(QStringLiteral("/home/user/Desktop/"), &window);
    text->setObjectName(QStringLiteral("Text1"));
    text->setGeometry(16, 20, 442, 23);
    auto* combo = new QComboBox(&window);
    combo->setObjectName(QStringLiteral("Combo1"));
    combo->addItems({QStringLiteral("Nothing"), QStringLiteral("Comma-space")});
    combo->setGeometry(264, 17, 153, 23);

    g_warnings.clear();
    // The previous handler is kept so it can be put back before any QVERIFY reports.
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    window.setStyleSheet(QString::fromUtf8(file.readAll()));
    window.show();
    // Showing the window and processing events lets the widgets be polished under the sheet, which
    // can give warnings of its own while the handler still collects them.
    QCoreApplication::processEvents();
    qInstallMessageHandler(previous);
    QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));

    const int lineHeight = QFontMetrics(wide->font()).height();
    // The height must still be 27, proving the check below is made at the real window's size.
    QCOMPARE(wide->height(), 27);
    QVERIFY2(wide->captionRect().height() >= lineHeight, qPrintable(QString::number(wide->captionRect().height())));
    QVERIFY2(small->captionRect().height() >= lineHeight, qPrintable(QString::number(small->captionRect().height())));
    // The 40-pixel "?" button must leave at least the width of its one glyph.
    QVERIFY2(small->captionRect().width() >= QFontMetrics(small->font()).horizontalAdvance(QLatin1Char('?')),
             qPrintable(QString::number(small->captionRect().width())));
    QVERIFY2(text->textRect().height() >= lineHeight, qPrintable(QString::number(text->textRect().height())));
}

QTEST_MAIN(tst_Resources)
#include "tst_resources.moc"
