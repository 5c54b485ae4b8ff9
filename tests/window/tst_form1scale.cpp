// The window and the Preview on a 1280x1024 screen at scale factor 2 (set by the test's
// environment): both fit the screen's available area, with every control inside.
#include "FileListModel.h"
#include "PreviewWindow.h"
#include "ProgressBar.h"
#include "WindowTestSupport.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>

using cindral::Form1;

class TestForm1Scale : public QObject
{
    Q_OBJECT

private slots:
    void windowAndPreviewFitTheScreen();
};

void TestForm1Scale::windowAndPreviewFitTheScreen()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    QCOMPARE(screen->devicePixelRatio(), 2.0);
    QCOMPARE(screen->geometry().size() * 2, QSize(1280, 1024));
    const QRect available = screen->availableGeometry();

    WindowFixture fx;
    Form1& w = fx.start();
    QVERIFY(fx.show());
    // Room for a title bar and borders is left.
    QVERIFY2(w.height() + 40 <= available.height(), qPrintable(QString::number(w.height())));
    QVERIFY(available.contains(w.geometry()));
    // Scaled as a whole: every control still inside the window, the progress bar too, and the
    // proportions as designed.
    for (QWidget* child : w.findChildren<QWidget*>()) {
        if (!child->isVisibleTo(&w) || child->isWindow())
            continue;
        const QRect inWindow(child->mapTo(&w, QPoint(0, 0)), child->size());
        QVERIFY2(w.rect().contains(inWindow), qPrintable(child->objectName()));
    }
    const QRect bar = w.progressBar()->geometry();
    QVERIFY(bar.bottom() < w.height());
    QCOMPARE(qRound(double(w.width()) / w.height() * 100), qRound(536.0 / 518.0 * 100));
    QVERIFY(w.font().pointSizeF() < 9.0 && w.font().pointSizeF() > 7.5);

    w.fileList()->append(QStringLiteral("/nowhere/a.csv"));
    w.PreviewChanges_Click();
    cindral::PreviewWindow* preview = w.previewWindow();
    QVERIFY(preview);
    QVERIFY(QTest::qWaitForWindowExposed(preview));
    QVERIFY2(preview->width() + 16 <= available.width() && preview->height() + 40 <= available.height(),
             qPrintable(QStringLiteral("%1x%2").arg(preview->width()).arg(preview->height())));
    for (QWidget* part : {static_cast<QWidget*>(preview->refreshButton()),
                          static_cast<QWidget*>(preview->closeButton())}) {
        const QRect inPreview(part->mapTo(preview, QPoint(0, 0)), part->size());
        QVERIFY(preview->rect().contains(inPreview));
    }
}

QTEST_MAIN(TestForm1Scale)
#include "tst_form1scale.moc"
