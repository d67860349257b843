/*
 * Checks the D-Bus messages made for a notification service by reading their members and
 * arguments, without sending them. One test follows a summary and a body into the Notify call,
 * with the body escaped or left alone by the markup flag. The other checks how that flag is worked
 * out from a list of capabilities, and the name of the call that asks for the list.
 */
#include "shell/NotificationMessage.h"

#include <QTest>

// The text the program sends a notification service: a body with the user's paths and names in it is
// read as text by a service that reads markup, and sent as it is to one that does not.
class TestNotificationMessage : public QObject
{
    Q_OBJECT

private slots:
    void bodyAsTheServiceReadsIt_data();
    void bodyAsTheServiceReadsIt();
    void markupIsWhatTheServiceAnnounces_data();
    void markupIsWhatTheServiceAnnounces();
};

void TestNotificationMessage::bodyAsTheServiceReadsIt_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("markup");
    QTest::addColumn<QString>("sent");

    // The path holds both a tag and an entity already written out. The entity's ampersand has to
    // be escaped again, or a service of markup would show a different path.
    const QString failure = QStringLiteral("Файл /home/u/<b>&amp;/Quellora.ini не записан: нет места.");
    QTest::newRow("a save failure's path, to a service of markup")
        << failure << true
        << QStringLiteral("Файл /home/u/&lt;b&gt;&amp;amp;/Quellora.ini не записан: нет места.");
    QTest::newRow("the same path, to a service of plain text") << failure << false << failure;
    // The double quotes are expected unchanged, so an escape that also replaces quotes, as
    // QString::toHtmlEscaped does, would fail this row.
    QTest::newRow("a link in an interface's name")
        << QStringLiteral("через <a href=\"http://x/\">wwan0</a>") << true
        << QStringLiteral("через &lt;a href=\"http://x/\"&gt;wwan0&lt;/a&gt;");
    QTest::newRow("a lone ampersand and a text of nothing to escape")
        << QStringLiteral("A & B, «Меню → Пакет…»") << true << QStringLiteral("A &amp; B, «Меню → Пакет…»");
    QTest::newRow("nothing") << QString() << true << QString();
}

void TestNotificationMessage::bodyAsTheServiceReadsIt()
{
    QFETCH(const QString, body);
    QFETCH(const bool, markup);
    QFETCH(const QString, sent);
    // The summary is plain text to every service: as it is, whatever the body.
    const QString summary = QStringLiteral("Квеллора не может сохранить время <b>&");
    // Urgency must change neither text, so each row is checked both ways.
    for (const bool critical : {false, true}) {
        const QDBusMessage message = NotificationMessage::notify(summary, body, critical, markup);
        QCOMPARE(message.member(), QStringLiteral("Notify"));
        const QList<QVariant> arguments = message.arguments();
        // Notify takes eight arguments, with the summary at index 3 and the body at index 4.
        // Checking the size first keeps both reads within the list.
        QCOMPARE(arguments.size(), 8);
        QCOMPARE(arguments.at(3).toString(), summary);
        QCOMPARE(arguments.at(4).toString(), sent);
    }
}

void TestNotificationMessage::markupIsWhatTheServiceAnnounces_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<bool>("markup");

    QTest::newRow("dunst's") << QStringList {QStringLiteral("actions"), QStringLiteral("body"),
                                             QStringLiteral("body-hyperlinks"), QStringLiteral("body-markup")}
                             << true;
    // Only body-markup turns escaping on; a service that announces links alone still gets plain
    // text.
    QTest::newRow("links without markup")
        << QStringList {QStringLiteral("body"), QStringLiteral("body-hyperlinks")} << false;
    QTest::newRow("plain text") << QStringList {QStringLiteral("body")} << false;
    QTest::newRow("none") << QStringList() << false;
}

void TestNotificationMessage::markupIsWhatTheServiceAnnounces()
{
    QFETCH(const QStringList, capabilities);
    QFETCH(const bool, markup);
    QCOMPARE(NotificationMessage::readsBodyMarkup(capabilities), markup);
    // Doesn't depend on the row: the query has the same name whatever the service answers.
    QCOMPARE(NotificationMessage::capabilities().member(), QStringLiteral("GetCapabilities"));
}

// The messages are only built and read, so no screen is needed.
QTEST_GUILESS_MAIN(TestNotificationMessage)
#include "tst_notificationmessage.moc"
