#include "windows/PngIcon.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>

namespace {

QImage filled(int size, QRgb colour)
{
    QImage picture(size, size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(colour);
    return picture;
}

} // namespace

class TestPngIcon : public QObject
{
    Q_OBJECT

private slots:
    // A deferred icon reads its files when it is first drawn, not when it is made, and then keeps what
    // it read.
    void deferredReadsAtFirstDrawing()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QStringList paths {folder.filePath(QStringLiteral("8.png")),
                                 folder.filePath(QStringLiteral("16.png"))};
        const QIcon icon = PngIcon::deferred(paths);
        QVERIFY(icon.isNull());

        QVERIFY(filled(8, qRgb(200, 0, 0)).save(paths.at(0), "PNG"));
        QVERIFY(icon.isNull());
        QVERIFY(filled(16, qRgb(0, 0, 200)).save(paths.at(1), "PNG"));
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.availableSizes(), QList<QSize>({QSize(8, 8), QSize(16, 16)}));
        QCOMPARE(icon.pixmap(QSize(16, 16)).toImage().pixel(4, 4), qRgb(0, 0, 200));
        QCOMPARE(icon.actualSize(QSize(12, 12)), QSize(12, 12));

        QVERIFY(filled(16, qRgb(0, 200, 0)).save(paths.at(1), "PNG"));
        QCOMPARE(icon.pixmap(QSize(16, 16)).toImage().pixel(4, 4), qRgb(0, 0, 200));
        const QIcon copy = icon;
        QCOMPARE(copy.pixmap(QSize(8, 8)).toImage().pixel(4, 4), qRgb(200, 0, 0));
    }

    // Files that are there but no PNG give a null icon once read, as PngIcon::read() does.
    void deferredOfNoPngIsNullOnceRead()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("junk.png"));
        QFile junk(path);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a picture");
        junk.close();
        const QIcon icon = PngIcon::deferred({path});
        QVERIFY(icon.pixmap(QSize(16, 16)).isNull());
        QVERIFY(icon.isNull());
    }
};

QTEST_MAIN(TestPngIcon)
#include "tst_pngicon.moc"
