/*
 * Checks how a tray item turns two inputs, an attention flag and a warning text, into what a panel
 * reads: the status, the tip, the overlay mark and the pictures. The tests feed the setters and
 * read the getters back, with signal spies where the number of announcements matters. Icons are
 * solid colours, so one pixel tells which picture came back. The flag and the warning ask
 * independently, and a click answers only the warning.
 */
#include "shell/StatusNotifierItem.h"

#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

namespace {

QIcon filled(QColor colour)
{
    // Two sizes, so that a picture list made from this icon has two entries, which
    // attentionPictures() counts.
    QIcon icon;
    for (const int size : {16, 32}) {
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(colour);
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

// The first pixel of a picture as the bus carries it: ARGB, the alpha first.
QByteArray firstPixel(const IconPixmapList& pixmaps)
{
    // Four bytes are one 32-bit pixel. No pictures give an empty array, which matches no colour.
    return pixmaps.isEmpty() ? QByteArray() : pixmaps.first().pixels.left(4);
}

} // namespace

class TestStatusNotifierItem : public QObject
{
    Q_OBJECT

private slots:
    void attentionAndWarning_data();
    void attentionAndWarning();
    void warningOutlivesTheCardsAttention();
    void clickAnswersTheWarning();
    void attentionPictures();
};

void TestStatusNotifierItem::attentionAndWarning_data()
{
    QTest::addColumn<bool>("cardEmpty");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("status");

    const QString warning = QStringLiteral("Осталась 1 минута\nНа карте осталось 0:01:00.");
    // The rows are the four combinations of flag and warning; the status is Active only where both
    // are absent.
    QTest::newRow("neither") << false << QString() << QStringLiteral("Active");
    QTest::newRow("empty card") << true << QString() << QStringLiteral("NeedsAttention");
    QTest::newRow("warning") << false << warning << QStringLiteral("NeedsAttention");
    QTest::newRow("both") << true << warning << QStringLiteral("NeedsAttention");
}

void TestStatusNotifierItem::attentionAndWarning()
{
    QFETCH(bool, cardEmpty);
    QFETCH(QString, warning);
    QFETCH(QString, status);
    QMenu menu;
    StatusNotifierItem item(filled(Qt::blue), &menu);
    item.setAttentionIcons([] { return filled(Qt::red); }, [] { return filled(Qt::red); });
    item.setToolTipText(QStringLiteral(" 0:00:05 Остаток: 0:00:59"));
    item.setNeedsAttention(cardEmpty);
    item.setWarning(warning);
    QCOMPARE(item.status(), status);
    // The caption stays the tip's title; the warning is its text.
    QCOMPARE(item.toolTip().title, QStringLiteral(" 0:00:05 Остаток: 0:00:59"));
    QCOMPARE(item.toolTip().text, warning);
    // The mark is laid over the icon only while the item asks.
    QCOMPARE(item.overlayIconPixmap().isEmpty(), status == QLatin1String("Active"));
}

void TestStatusNotifierItem::warningOutlivesTheCardsAttention()
{
    // Every caption tells the card's state again, once a second while counting.
    QMenu menu;
    StatusNotifierItem item(filled(Qt::blue), &menu);
    item.setAttentionIcons([] { return filled(Qt::red); }, [] { return filled(Qt::red); });
    QSignalSpy statuses(&item, &StatusNotifierItem::NewStatus);
    QSignalSpy overlays(&item, &StatusNotifierItem::NewOverlayIcon);
    item.setWarning(QStringLiteral("Осталось 10 минут\nНа карте осталось 0:10:00."));
    for (int second = 0; second < 3; ++second)
        item.setNeedsAttention(false);
    QCOMPARE(item.status(), QStringLiteral("NeedsAttention"));
    // The warning moves the status from Active once; the three repeated false flags must neither
    // withdraw it nor announce it again.
    QCOMPARE(statuses.count(), 1);
    QCOMPARE(overlays.count(), 1);
    // The card running out meanwhile changes nothing the panel sees.
    item.setNeedsAttention(true);
    QCOMPARE(statuses.count(), 1);
}

void TestStatusNotifierItem::clickAnswersTheWarning()
{
    QMenu menu;
    StatusNotifierItem item(filled(Qt::blue), &menu);
    QSignalSpy activated(&item, &StatusNotifierItem::activated);
    QSignalSpy tips(&item, &StatusNotifierItem::NewToolTip);
    QSignalSpy statuses(&item, &StatusNotifierItem::NewStatus);
    item.setWarning(QStringLiteral("Время на карточке истекло."));
    item.setNeedsAttention(true);
    item.Activate(0, 0);
    QCOMPARE(activated.count(), 1);
    QCOMPARE(item.toolTip().text, QString());
    // The empty card still asks.
    QCOMPARE(item.status(), QStringLiteral("NeedsAttention"));
    // One new tip for the warning set and one for its removal by the click; the flag changes no
    // tip text.
    QCOMPARE(tips.count(), 2);
    item.setNeedsAttention(false);
    QCOMPARE(item.status(), QStringLiteral("Active"));
    // Active to NeedsAttention with the warning, and back when the flag falls. The flag raised and
    // the click in between leave the status as it was.
    QCOMPARE(statuses.count(), 2);
}

void TestStatusNotifierItem::attentionPictures()
{
    QMenu menu;
    StatusNotifierItem item(filled(Qt::blue), &menu);
    // Without pictures of its own the item asks with its icon, by name too.
    QCOMPARE(item.attentionIconName(), item.iconName());
    QCOMPARE(firstPixel(item.attentionIconPixmap()), firstPixel(item.iconPixmap()));
    int read = 0;
    // Handing over the readers must not call them: the counter stays 0 until the pictures are
    // first asked for, and the second request at the end is met without reading again.
    item.setAttentionIcons(
        [&read] {
            ++read;
            return filled(Qt::red);
        },
        [] { return filled(Qt::red); });
    QCOMPARE(read, 0);
    QCOMPARE(item.attentionIconName(), QString());
    const IconPixmapList attention = item.attentionIconPixmap();
    QCOMPARE(attention.size(), 2);
    // The length is given because the zero bytes would end the string early. Opaque red is ff ff
    // 00 00 and opaque blue ff 00 00 ff.
    QCOMPARE(firstPixel(attention), QByteArray("\xff\xff\x00\x00", 4));
    QCOMPARE(firstPixel(item.iconPixmap()), QByteArray("\xff\x00\x00\xff", 4));
    item.attentionIconPixmap();
    QCOMPARE(read, 1);
}

QTEST_MAIN(TestStatusNotifierItem)
#include "tst_statusnotifieritem.moc"
