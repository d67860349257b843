#include "windows/PixelIcon.h"
#include "windows/PngIcon.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTest>

#include <algorithm>

// The pixels made at build time are the PNGs' pictures, each size as its own file draws it.
class TestPixelIcon : public QObject
{
    Q_OBJECT

private slots:
    void eachSizeIsItsPicture_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("png");
        QTest::newRow("16, drawn by hand") << 16 << QStringLiteral(QUELLORA_DATA "/quellora-16.png");
        QTest::newRow("32, drawn by hand") << 32 << QStringLiteral(QUELLORA_DATA "/quellora-32.png");
        QTest::newRow("64, from the SVG") << 64 << QStringLiteral(QUELLORA_PICTURES "/quellora-64.png");
        QTest::newRow("128, from the SVG") << 128 << QStringLiteral(QUELLORA_PICTURES "/quellora-128.png");
    }

    void eachSizeIsItsPicture()
    {
        QFETCH(int, size);
        QFETCH(QString, png);
        const QImage expected = QImage(png, "PNG").convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QVERIFY(!expected.isNull());
        const QIcon icon = PixelIcon::read({size});
        QCOMPARE(icon.availableSizes(), QList<QSize>({QSize(size, size)}));
        // The edges are translucent: a byte order or a premultiplication gone wrong changes them.
        QCOMPARE(
            icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
            expected);
    }

    // What a window manager, a panel's tray or a taskbar asks of the icon, at the scales a screen has: the
    // same picture as the PNGs read into an icon give, where it is drawn from pixels of another size too.
    void drawsAsItsPngsAtEverySizeAsked_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<qreal>("scale");
        for (const qreal scale : {1.0, 1.5, 2.0}) {
            for (const int size : {16, 22, 24, 32, 40, 48, 64, 96, 128, 256})
                QTest::addRow("%d at %g", size, scale) << size << scale;
        }
    }

    void drawsAsItsPngsAtEverySizeAsked()
    {
        QFETCH(int, size);
        QFETCH(qreal, scale);
        const QIcon pngs = PngIcon::read({QStringLiteral(QUELLORA_DATA "/quellora-32.png"),
                                          QStringLiteral(QUELLORA_DATA "/quellora-16.png"),
                                          QStringLiteral(QUELLORA_PICTURES "/quellora-64.png"),
                                          QStringLiteral(QUELLORA_PICTURES "/quellora-128.png")});
        QVERIFY(!pngs.isNull());
        const QIcon pixels = PixelIcon::read({32, 16, 64, 128});
        const QPixmap expected = pngs.pixmap(QSize(size, size), scale);
        const QPixmap drawn = pixels.pixmap(QSize(size, size), scale);
        QCOMPARE(drawn.size(), expected.size());
        QCOMPARE(drawn.devicePixelRatio(), expected.devicePixelRatio());
        QCOMPARE(drawn.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 expected.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));
        QCOMPARE(pixels.actualSize(QSize(size, size)), pngs.actualSize(QSize(size, size)));
    }

    void sizeWithoutPixelsGivesNoIcon() { QVERIFY(PixelIcon::read({16, 48}).isNull()); }

    void programAtScaleOneHasNoLargePicture()
    {
        QList<QSize> sizes = PixelIcon::program().availableSizes();
        std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
        QCOMPARE(sizes, QList<QSize>({QSize(16, 16), QSize(32, 32), QSize(64, 64)}));
    }
};

QTEST_MAIN(TestPixelIcon)
#include "tst_pixelicon.moc"
