#include "windows/PixelIcon.h"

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
