// The window icon is drawn from the SVG, so it stays sharp on a scaled screen; where Qt
// cannot draw SVG (the Windows build has no SVG module) the PNGs of every theme size stand in,
// and the window's icon must still be sharp from 16 to 256 px.

#include "AppIcon.h"
#include "GuiTestEnv.h"
#include "MainWindow.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

class TestGuiIcon : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(initGuiTest()); }

    void windowIconIsDrawnAtEverySize_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<qreal>("scale");
        QTest::newRow("16 at 1") << 16 << 1.0;
        QTest::newRow("48 at 1") << 48 << 1.0;
        QTest::newRow("48 at 2") << 48 << 2.0;
        QTest::newRow("256 at 1") << 256 << 1.0;
        QTest::newRow("128 at 1.5") << 128 << 1.5;
    }

    void windowIconIsDrawnAtEverySize()
    {
        QFETCH(int, size);
        QFETCH(qreal, scale);
        MainWindow window;
        const QIcon icon = window.windowIcon();
        QVERIFY(!icon.isNull());
        const QPixmap pm = icon.pixmap(QSize(size, size), scale);
        // An icon made only of the 48 px PNG would stop at 48 device pixels.
        const int pixels = qRound(size * scale);
        QCOMPARE(pm.size(), QSize(pixels, pixels));
        const QImage img = pm.toImage();
        QCOMPARE(qAlpha(img.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(img.pixel(pixels / 2, pixels / 2)), 255);
    }

    void pngStandsInForAnSvgThatCannotBeDrawn()
    {
        QTemporaryDir dir;
        const QString broken = dir.filePath(QStringLiteral("broken.svg"));
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not an svg");
        f.close();
        for (const QString& svg : {broken, dir.filePath(QStringLiteral("missing.svg"))}) {
            const QIcon icon = iconFromSvg(svg, QStringLiteral(":/images/icons/sizes"));
            QVERIFY(!icon.isNull());
            QList<QSize> sizes = icon.availableSizes();
            std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
            const QList<QSize> expected{{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}};
            QCOMPARE(sizes, expected);
        }
    }
};

QTEST_MAIN(TestGuiIcon)
#include "tst_gui_icon.moc"
