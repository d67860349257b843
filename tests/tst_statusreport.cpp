/*
 * Checks that one AccountStatus comes out consistently in the forms a StatusReport gives: the line
 * for people, the class, the tooltip and one line of JSON. A row's figures fill the status,
 * StatusWatch::takePackage() lays a package over it where one matters, and only then is the report
 * built; the JSON is parsed back and compared with the other forms. The tests keep no state in the
 * class, so their order does not matter. The reminder levels of StatusWatch are checked on their
 * own at the end.
 */
#include "core/StatusReport.h"
#include "core/StatusWatch.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <limits>

// The status as panels and people read it: the caption's times, the class a panel styles, and JSON that
// stays valid whatever bytes an interface's name holds.
class TestStatusReport : public QObject
{
    Q_OBJECT

private slots:
    // A name is bytes, not always text. Printable, well-formed UTF-8 stays as it is; in the other
    // rows each offending byte becomes \x and two lowercase hex digits, so the original bytes can
    // still be told from the text.
    void interfaceText_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QByteArray("wwan0") << QStringLiteral("wwan0");
        QTest::newRow("UTF-8 kept") << QByteArray("сеть0") << QStringLiteral("сеть0");
        // The literal is split because a hex escape takes in all the hex digits after it, so the 0
        // would join \xff. The name is three bytes: q, ff and 0.
        QTest::newRow("a Latin-1 byte") << QByteArray("q\xff"
                                                      "0")
                                        << QStringLiteral("q\\xff0");
        // This name holds a real backslash, x, f, f. Were the backslash kept, it would read the
        // same as the single byte ff after an a.
        QTest::newRow("the backslash itself") << QByteArray("a\\xff") << QStringLiteral("a\\x5cxff");
        QTest::newRow("a cut sequence at the end") << QByteArray("a\xd0") << QStringLiteral("a\\xd0");
        // C0 AF would be a slash spelt in two bytes; UTF-8 allows only the shortest form, so both
        // bytes are escaped.
        QTest::newRow("an overlong slash") << QByteArray("\xc0\xaf") << QStringLiteral("\\xc0\\xaf");
        // ED A0 80 would encode U+D800, half of a surrogate pair, which UTF-8 does not allow.
        QTest::newRow("a surrogate") << QByteArray("\xed\xa0\x80") << QStringLiteral("\\xed\\xa0\\x80");
        // The escape has exactly two digits, so \x0ab is the byte 0a and then the letter b.
        QTest::newRow("a line's end") << QByteArray("a\nb") << QStringLiteral("a\\x0ab");
        // C2 85 is well-formed, U+0085, but a control character, so being decodable is not enough
        // to be kept.
        QTest::newRow("a control above ASCII (next line)") << QByteArray("a\xc2\x85"
                                                                         "b")
                                                           << QStringLiteral("a\\xc2\\x85b");
        // U+202E would make a display run the rest backwards, showing 0nvp as pvn0, so the name on
        // the screen would look like another one.
        QTest::newRow("a right-to-left override") << QByteArray("eth\xe2\x80\xae"
                                                                "0nvp")
                                                  << QStringLiteral("eth\\xe2\\x80\\xae0nvp");
        QTest::newRow("a right-to-left mark")
            << QByteArray("\xe2\x80\x8fppp0") << QStringLiteral("\\xe2\\x80\\x8fppp0");
        QTest::newRow("four bytes") << QByteArray("\xf0\x9f\x98\x80")
                                    << QString::fromUtf8("\xf0\x9f\x98\x80");
    }

    void interfaceText()
    {
        QFETCH(QByteArray, name);
        QTEST(StatusReport::interfaceText(name), "text");
        // Valid JSON, read back to the same text.
        AccountStatus status;
        status.online = true;
        status.counting = true;
        status.interface = name;
        const QByteArray line = StatusReport(status, true).jsonLine();
        QJsonParseError error {};
        const QJsonDocument read = QJsonDocument::fromJson(line, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QTEST(read.object().value(QStringLiteral("interface")).toString(), "text");
        // Malformed bytes would turn into replacement characters on the way through QString and
        // come back different.
        QVERIFY(QString::fromUtf8(line).toUtf8() == line);
        // One line end in the whole output: a reader that takes a report per line gets it whole.
        QCOMPARE(line.count('\n'), 1);
    }

    // Today's bytes go to the JSON as whole numbers, exact past a double's 2^53; the line for people and
    // the panel's text stay as they were without them.
    void bytesToday_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("sent");
        QTest::newRow("none") << qint64(0) << qint64(0);
        QTest::newRow("10 MB and 1 MB") << qint64(1'048'576) << qint64(10'485'760);
        // 2^53 + 1 is 9007199254740993, the first whole number a double cannot hold; through a
        // double it would come back ending in 992. The other value is the largest a qint64 holds.
        QTest::newRow("past a double's integers")
            << (qint64(1) << 53) + 1 << std::numeric_limits<qint64>::max();
    }

    void bytesToday()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, sent);
        AccountStatus status;
        status.usedToday = 61;
        status.timeLeft = 3600;
        status.online = status.counting = true;
        status.interface = QByteArrayLiteral("wwan0");
        const StatusReport without(status, true);
        status.receivedToday = received;
        status.sentToday = sent;
        const StatusReport report(status, true);
        const QByteArray line = report.jsonLine();
        const QJsonObject json = QJsonDocument::fromJson(line).object();
        // The fallback is -1 because 0 is a real value in the first row; a missing or non-integer
        // field then fails.
        QCOMPARE(json.value(QStringLiteral("rx_today")).toInteger(-1), received);
        QCOMPARE(json.value(QStringLiteral("tx_today")).toInteger(-1), sent);
        // Looks at the digits as written, since a parser could also accept an exponent form of the
        // same number.
        QVERIFY2(line.contains("\"tx_today\":" + QByteArray::number(sent)), line.constData());
        QCOMPARE(report.text(), without.text());
        QCOMPARE(report.tooltip(), without.tooltip());
        QCOMPARE(report.className(), without.className());
    }

    void text_data()
    {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("left");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("counting");
        QTest::addColumn<qint32>("level");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("className");
        // 3723 s is 1 h, 2 min and 3 s; 14706 s is 4 h, 5 min and 6 s. Minutes and seconds take
        // two digits, hours as many as needed.
        QTest::newRow("counting") << qint64(3723) << qint64(14706) << true << true << 0
                                  << QStringLiteral("Сегодня 1:02:03 · Остаток 4:05:06 · в сети через wwan0")
                                  << QStringLiteral("counting");
        QTest::newRow("offline") << qint64(0) << qint64(36000) << true << false << 0
                                 << QStringLiteral("Сегодня 0:00:00 · Остаток 10:00:00 · не в сети")
                                 << QStringLiteral("offline");
        // The link counts here too, but a level already reached turns the class from counting to
        // low.
        QTest::newRow("low") << qint64(59) << qint64(599) << true << true << 600
                             << QStringLiteral("Сегодня 0:00:59 · Остаток 0:09:59 · в сети через wwan0")
                             << QStringLiteral("low");
        // An empty card comes before the rest: a level of 60 is set and nothing counts, yet the
        // class is out, not low or offline.
        QTest::newRow("out") << qint64(7200) << qint64(0) << true << false << 60
                             << QStringLiteral("Сегодня 2:00:00 · Остаток 0:00:00 · время на карте истекло")
                             << QStringLiteral("out");
        QTest::newRow("not running") << qint64(61) << qint64(3600) << false << false << 0
                                     << QStringLiteral(
                                            "Сегодня 0:01:01 · Остаток 1:00:00 · программа не запущена")
                                     << QStringLiteral("offline");
        // A hand-edited card below zero: the caption's sign.
        QTest::newRow("below zero") << qint64(0) << qint64(-3661) << false << false << 0
                                    << QStringLiteral(
                                           "Сегодня 0:00:00 · Остаток -1:01:01 · время на карте истекло")
                                    << QStringLiteral("out");
    }

    void text()
    {
        QFETCH(qint64, used);
        QFETCH(qint64, left);
        QFETCH(bool, running);
        QFETCH(bool, counting);
        QFETCH(qint32, level);
        AccountStatus status;
        status.usedToday = used;
        status.timeLeft = left;
        status.counting = counting;
        status.online = counting;
        status.interface = counting ? QByteArray("wwan0") : QByteArray();
        status.cardOut = left <= 0;
        status.warningLevel = level;
        const StatusReport report(status, running);
        QTEST(report.text(), "text");
        QTEST(report.className(), "className");
        const QJsonObject json = QJsonDocument::fromJson(report.jsonLine()).object();
        QCOMPARE(json.value(QStringLiteral("text")).toString(), report.text());
        QCOMPARE(json.value(QStringLiteral("class")).toString(), report.className());
        QCOMPARE(json.value(QStringLiteral("tooltip")).toString(), report.tooltip());
        QCOMPARE(json.value(QStringLiteral("time_left")).toInteger(), left);
        QCOMPARE(json.value(QStringLiteral("used_today")).toInteger(), used);
        QCOMPARE(json.value(QStringLiteral("running")).toBool(), running);
        QCOMPARE(json.value(QStringLiteral("card_out")).toBool(), left <= 0);
    }

    // The package's end stops the counting whatever the card holds, and says why; a package of volume
    // without a limit of time leaves an empty card counting.
    void package_data()
    {
        QTest::addColumn<qint64>("left");
        QTest::addColumn<bool>("unlimited");
        QTest::addColumn<int>("end");
        QTest::addColumn<bool>("counting");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("connection");
        QTest::addColumn<QString>("className");
        const int none = int(Package::End::None);
        const int volume = int(Package::End::VolumeUsed);
        const int expired = int(Package::End::Expired);
        QTest::newRow("volume used, time on the card")
            << qint64(3600) << false << volume << false << true
            << QStringLiteral("трафик пакета израсходован") << QStringLiteral("out");
        QTest::newRow("expired, time on the card")
            << qint64(3600) << false << expired << false << true
            << QStringLiteral("срок действия пакета истёк") << QStringLiteral("out");
        // The package's end comes first as the reason, before the hour left on the card and before
        // a program that is not running.
        QTest::newRow("expired, told from the files")
            << qint64(3600) << false << expired << false << false
            << QStringLiteral("срок действия пакета истёк") << QStringLiteral("out");
        QTest::newRow("volume alone, empty card, counting")
            << qint64(0) << true << none << true << true << QStringLiteral("в сети через wwan0")
            << QStringLiteral("counting");
        QTest::newRow("volume alone, empty card, offline")
            << qint64(0) << true << none << false << true << QStringLiteral("не в сети")
            << QStringLiteral("offline");
        QTest::newRow("volume alone used, empty card")
            << qint64(0) << true << volume << false << true << QStringLiteral("трафик пакета израсходован")
            << QStringLiteral("out");
        // Differs from the offline row above only in having the time's limit: the same empty card
        // is now out.
        QTest::newRow("a package with the time's limit, empty card")
            << qint64(0) << false << none << false << true << QStringLiteral("время на карте истекло")
            << QStringLiteral("out");
    }

    void package()
    {
        QFETCH(qint64, left);
        QFETCH(bool, unlimited);
        QFETCH(int, end);
        QFETCH(bool, counting);
        QFETCH(bool, running);
        Package package;
        package.volume = 5'000'000;
        package.volumeLeft = end == int(Package::End::VolumeUsed) ? 0 : 1'250'000;
        package.timeUnlimited = unlimited;
        package.validDate = QDate(2027, 1, 31);
        package.end = Package::End(end);
        AccountStatus status;
        status.timeLeft = left;
        // The card is called out from its time alone, before the package is taken. With 0 left and
        // unlimited time the JSON must still say card_out false.
        status.cardOut = left <= 0;
        status.counting = counting;
        status.online = counting;
        status.interface = counting ? QByteArray("wwan0") : QByteArray();
        StatusWatch::takePackage(package, status);
        const StatusReport report(status, running);
        QFETCH(QString, connection);
        QCOMPARE(report.text(),
                 QStringLiteral("Сегодня 0:00:00 · Остаток %1 · ").arg(StatusReport::timeText(left))
                     + connection);
        QTEST(report.className(), "className");
        const QJsonObject json = QJsonDocument::fromJson(report.jsonLine()).object();
        QCOMPARE(json.value(QStringLiteral("counting")).toBool(), counting);
        QCOMPARE(json.value(QStringLiteral("card_out")).toBool(), left <= 0 && !unlimited);
        QCOMPARE(json.value(QStringLiteral("package_ended")).toBool(), end != int(Package::End::None));
        // Both sides use packageEndName(), so this checks that the report carries the right end,
        // not how the name is spelt.
        QCOMPARE(json.value(QStringLiteral("package_end")).toString(),
                 StatusReport::packageEndName(Package::End(end)));
        QCOMPARE(json.value(QStringLiteral("package_left")).toInteger(-1), package.volumeLeft);
        // A date without a time is valid through that whole day: 31 January ends at local
        // midnight, when 1 February begins.
        QCOMPARE(json.value(QStringLiteral("package_until")).toInteger(-1),
                 QDateTime(QDate(2027, 2, 1), QTime(0, 0)).toSecsSinceEpoch());
    }

    // With no package the fields say so, and nothing else changes.
    void noPackage()
    {
        AccountStatus status;
        status.timeLeft = 60;
        StatusWatch::takePackage(Package(), status);
        const QJsonObject json = QJsonDocument::fromJson(StatusReport(status, true).jsonLine()).object();
        // A missing key reads as undefined, for which isNull() is false, so the keys must be there
        // with a null value.
        QVERIFY(json.value(QStringLiteral("package_left")).isNull());
        QVERIFY(json.value(QStringLiteral("package_until")).isNull());
        QCOMPARE(json.value(QStringLiteral("package_end")).toString(), QString());
        // The fallback is true, so a missing field fails too.
        QCOMPARE(json.value(QStringLiteral("package_ended")).toBool(true), false);
        QCOMPARE(status.cardOut, false);
    }

    // The answer is the smallest level, in seconds, that is both in the settings and already told,
    // or 0 with none: fewer seconds left means a later reminder.
    void lastLevelReached_data()
    {
        QTest::addColumn<QList<qint32>>("levels");
        QTest::addColumn<QList<qint32>>("told");
        QTest::addColumn<qint32>("reached");
        QTest::newRow("none told") << QList<qint32> {3600, 600, 60} << QList<qint32> {} << 0;
        QTest::newRow("the hour") << QList<qint32> {3600, 600, 60} << QList<qint32> {3600} << 3600;
        QTest::newRow("the smallest told")
            << QList<qint32> {3600, 600, 60} << QList<qint32> {3600, 600} << 600;
        QTest::newRow("told in any order") << QList<qint32> {3600, 600, 60} << QList<qint32> {60, 3600} << 60;
        // 600 was told but is no longer a level, so it is passed over and 3600 is the answer.
        QTest::newRow("a level the settings dropped")
            << QList<qint32> {3600} << QList<qint32> {3600, 600} << 3600;
    }

    void lastLevelReached()
    {
        QFETCH(QList<qint32>, levels);
        QFETCH(QList<qint32>, told);
        QTEST(StatusWatch::lastLevelReached(levels, told), "reached");
    }
};

QTEST_GUILESS_MAIN(TestStatusReport)
#include "tst_statusreport.moc"
