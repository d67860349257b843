/*
 * Pins down the text formats of the caption and the history, and the reading of numbers back out
 * of them. Hours and minutes go into a prefix, the seconds are added as two digits, and used time
 * and rest together make the caption. A history is a string of dated rows, each closed by a bar,
 * which is split into rows and then read by position. The rules are called as plain static
 * functions on values, so the tests need no set-up. Most are tables of rows, chosen around the
 * widths and limits where a result changes.
 */
#include "core/TextRules.h"

#include <QTest>

#include <limits>

class TestTextRules : public QObject
{
    Q_OBJECT

private slots:
    void numberText_data();
    void numberText();
    void twoDigitText_data();
    void twoDigitText();
    void usedAndRestTexts_data();
    void usedAndRestTexts();
    void captionOfTheExample();
    void usedTextOfCaption_data();
    void usedTextOfCaption();
    void dateTextIgnoresTheLocale();
    void historySplit_data();
    void historySplit();
    void readRow_data();
    void readRow();
    void numericValue_data();
    void numericValue();
};

void TestTextRules::numberText_data()
{
    QTest::addColumn<qint32>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0 << QStringLiteral(" 0");
    QTest::newRow("seven") << 7 << QStringLiteral(" 7");
    QTest::newRow("120") << 120 << QStringLiteral(" 120");
    QTest::newRow("negative, no blank") << -3 << QStringLiteral("-3");
    QTest::newRow("largest") << std::numeric_limits<qint32>::max() << QStringLiteral(" 2147483647");
    // The smallest value has no positive counterpart in 32 bits, so it cannot be formatted by
    // negating it first.
    QTest::newRow("smallest") << std::numeric_limits<qint32>::min() << QStringLiteral("-2147483648");
}

void TestTextRules::numberText()
{
    QFETCH(qint32, value);
    QFETCH(QString, text);
    QCOMPARE(TextRules::numberText(value), text);
}

void TestTextRules::twoDigitText_data()
{
    QTest::addColumn<qint32>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << QStringLiteral("00");
    QTest::newRow("9") << 9 << QStringLiteral("09");
    QTest::newRow("10") << 10 << QStringLiteral("10");
    QTest::newRow("59") << 59 << QStringLiteral("59");
    QTest::newRow("100") << 100 << QStringLiteral("00");
    QTest::newRow("123") << 123 << QStringLiteral("23");
    // From ten up the last two digits are kept, so 123 gives 23. Below ten, negative numbers
    // included, a zero goes before the last digit alone: -15 gives 05, not 15.
    QTest::newRow("-15") << -15 << QStringLiteral("05");
    QTest::newRow("smallest") << std::numeric_limits<qint32>::min() << QStringLiteral("08");
}

void TestTextRules::twoDigitText()
{
    QFETCH(qint32, value);
    QFETCH(QString, text);
    QCOMPARE(TextRules::twoDigitText(value), text);
}

void TestTextRules::usedAndRestTexts_data()
{
    QTest::addColumn<qint32>("h");
    QTest::addColumn<qint32>("m");
    QTest::addColumn<qint32>("s");
    QTest::addColumn<QString>("used");
    QTest::addColumn<QString>("rest");
    // Hours are not padded, so the text grows by one character at ten hours. They are not turned
    // into days either: 120 hours stay 120.
    QTest::newRow("9:59:59 has 8 characters")
        << 9 << 59 << 59 << QStringLiteral(" 9:59:59") << QStringLiteral(" Остаток: 9:59:59");
    QTest::newRow("10 hours has 9 characters")
        << 10 << 0 << 0 << QStringLiteral(" 10:00:00") << QStringLiteral(" Остаток: 10:00:00");
    QTest::newRow("120:05:00") << 120 << 5 << 0 << QStringLiteral(" 120:05:00")
                               << QStringLiteral(" Остаток: 120:05:00");
}

void TestTextRules::usedAndRestTexts()
{
    QFETCH(qint32, h);
    QFETCH(qint32, m);
    QFETCH(qint32, s);
    QFETCH(QString, used);
    QFETCH(QString, rest);
    QCOMPARE(TextRules::usedText(h, m, s), used);
    QCOMPARE(TextRules::restText(h, m, s), rest);
    // The two prefixes differ: the one for used time already ends in a colon, as in " 9:59:",
    // while the one for the rest stops after the minutes and needs the colon added.
    QCOMPARE(TextRules::usedPrefix(h, m) + TextRules::twoDigitText(s), used);
    QCOMPARE(TextRules::restPrefix(h, m) + QStringLiteral(":") + TextRules::twoDigitText(s), rest);
}

void TestTextRules::captionOfTheExample()
{
    const QString caption
        = TextRules::caption(TextRules::usedPrefix(1, 23), 45, TextRules::restPrefix(5, 7), 33);
    QCOMPARE(caption, QStringLiteral(" 1:23:45 Остаток: 5:07:33"));
    // 8 characters of used time, 9 for the word with its blank and colon, and 8 for the rest.
    QCOMPARE(caption.size(), 25);
    QCOMPARE(TextRules::startupCaption(TextRules::restPrefix(5, 7), 33), QStringLiteral(" Остаток: 5:07:33"));
}

void TestTextRules::usedTextOfCaption_data()
{
    QTest::addColumn<qint32>("usedHours");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("used");
    // The hours are passed along with the caption because they decide how much is cut off: 8
    // characters at 9 hours, 9 at 10.
    QTest::newRow("9 hours") << 9 << QStringLiteral(" 9:59:59 Остаток: 1:00:00")
                             << QStringLiteral(" 9:59:59");
    QTest::newRow("10 hours") << 10 << QStringLiteral(" 10:00:00 Остаток: 1:00:00")
                              << QStringLiteral(" 10:00:00");
}

void TestTextRules::usedTextOfCaption()
{
    QFETCH(qint32, usedHours);
    QFETCH(QString, caption);
    QFETCH(QString, used);
    QCOMPARE(TextRules::usedTextOfCaption(caption, usedHours), used);
}

void TestTextRules::dateTextIgnoresTheLocale()
{
    const QLocale saved;
    // This locale writes dates with its own digits, which would show up in the text if the default
    // locale were used. The old one is put back before the comparison, since a failing QCOMPARE
    // leaves the function at once and the later tests would run with the wrong locale.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    const QString text = TextRules::dateText(QDate(2009, 2, 3));
    QLocale::setDefault(saved);
    QCOMPARE(text, QStringLiteral("03.02.09"));
    QCOMPARE(TextRules::dateText(QDate(2026, 12, 22)), QStringLiteral("22.12.26"));
}

void TestTextRules::historySplit_data()
{
    QTest::addColumn<QString>("history");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("two rows") << QStringLiteral("03.02.09- 1:02:03|04.02.09- 0:45:10|")
                              << QStringList {QStringLiteral("03.02.09- 1:02:03"),
                                              QStringLiteral("04.02.09- 0:45:10")};
    QTest::newRow("last piece without separator is lost")
        << QStringLiteral("03.02.09- 1:02:03|04.02.09") << QStringList {QStringLiteral("03.02.09- 1:02:03")};
    QTest::newRow("two separators give an empty row")
        << QStringLiteral("a||b|") << QStringList {QStringLiteral("a"), QString(), QStringLiteral("b")};
}

void TestTextRules::historySplit()
{
    QFETCH(QString, history);
    QFETCH(QStringList, rows);
    QCOMPARE(TextRules::historySplit(history), rows);
    QString joined;
    for (const QString& row : rows)
        joined = TextRules::historyAppend(joined, row);
    // Appending closes each row with a bar, so joining the rows gives the history back, empty rows
    // included: a, then an empty row, then b become "a||b|". A history without a final bar has
    // lost its last piece and cannot be rebuilt.
    if (history.endsWith(QLatin1Char('|')))
        QCOMPARE(joined, history);
}

void TestTextRules::readRow_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<qint32>("h");
    QTest::addColumn<qint32>("m");
    QTest::addColumn<qint32>("s");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("17 characters") << QStringLiteral("22.12.26- 1:23:45") << 1 << 23 << 45
                                   << QStringLiteral(" 1:23:");
    QTest::newRow("18 characters") << QStringLiteral("22.12.26- 12:34:56") << 12 << 34 << 56
                                   << QStringLiteral(" 12:34:");
    // The seconds are the last two characters whatever they are, so a bare date yields its year,
    // 26. Nothing follows the date, so hours and minutes are 0 and the prefix is empty.
    QTest::newRow("only the date") << QStringLiteral("22.12.26") << 0 << 0 << 26 << QString();
    // The prefix is cut out as it stands, without checking for digits; only the numbers fall back
    // to 0.
    QTest::newRow("letters") << QStringLiteral("22.12.26-xx:yy:zz") << 0 << 0 << 0
                             << QStringLiteral("xx:yy:");
}

void TestTextRules::readRow()
{
    QFETCH(QString, row);
    const TextRules::RowReading reading = TextRules::readRow(row);
    QTEST(reading.usedHours, "h");
    QTEST(reading.usedMinutes, "m");
    QTEST(reading.usedSeconds, "s");
    QTEST(reading.usedPrefix, "prefix");
}

void TestTextRules::numericValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint32>("value");
    QTest::newRow("blank and digits") << QStringLiteral(" 1") << 1;
    QTest::newRow("leading zero") << QStringLiteral("05") << 5;
    QTest::newRow("stops at other character") << QStringLiteral("12:") << 12;
    QTest::newRow("sign") << QStringLiteral("-7") << -7;
    QTest::newRow("no digits") << QStringLiteral(":3") << 0;
    QTest::newRow("empty") << QString() << 0;
    // One above the largest 32-bit value. Out of range gives 0, not the nearest limit, while the
    // smallest value in the next row still fits.
    QTest::newRow("too large") << QStringLiteral("2147483648") << 0;
    QTest::newRow("smallest") << QStringLiteral("-2147483648") << std::numeric_limits<qint32>::min();
    // 23 digits overflow a 64-bit number too, so gathering them in a wider type and checking the
    // range only at the end would not do.
    QTest::newRow("far too large") << QStringLiteral("99999999999999999999999") << 0;
}

void TestTextRules::numericValue()
{
    QFETCH(QString, text);
    QTEST(TextRules::numericValue(text), "value");
}

// No application object is created, as nothing here uses an event loop or a window.
QTEST_APPLESS_MAIN(TestTextRules)
#include "tst_textrules.moc"
