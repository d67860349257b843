#include "ScriptedPlatform.h"
#include "StateFileBytes.h"
#include "TempWorkDir.h"
#include "WiredAccount.h"
#include "core/Notices.h"
#include "core/Preferences.h"

#include <QTest>

#include <memory>
#include <utility>

namespace {

const QDate day(2026, 12, 22);

QString cardText(qint64 seconds)
{
    return QStringLiteral(" %1  %2  %3 ").arg(seconds / 3600).arg(seconds / 60 % 60).arg(seconds % 60);
}

QString kindName(Notice::Kind kind)
{
    switch (kind) {
    case Notice::Kind::Warning:
        return QStringLiteral("warning");
    case Notice::Kind::CardOut:
        return QStringLiteral("out");
    default:
        return QStringLiteral("other");
    }
}

// The warnings and the journal's recorder, wired as the program wires them, told what happened to the
// card straight through their events: the account under them is started from the state file, and none of
// its polls runs. Levels are the defaults, 1:00:00, 0:10:00 and 0:01:00.
struct EventRun
{
    EventRun(qint64 card, const QTime& start, bool notificationsOn = true)
        : now(day, start)
    {
        Preferences preferences;
        preferences.notificationsEnabled = notificationsOn;
        preferences.save();
        platform.m_connected = true;
        restart(card);
    }

    // A start in the same folder, with the card as the state file held it: the last save may have come
    // before the seconds told since.
    void restart(qint64 card)
    {
        wired.reset();
        left = card;
        putFile((cardText(card) + QStringLiteral("\r\n\r\n")).toLatin1());
        platform.m_now = now;
        wired = std::make_unique<WiredAccount>(platform);
        wired->account.start();
    }

    void second(qint64 charged)
    {
        now = now.addSecs(1);
        left -= charged;
        wired->recorder.secondCounted(now, left, charged);
        wired->warnings.secondCounted(now, left, charged);
    }

    // "+n" n seconds counted, one taken off the card each; "*n" one second that takes n (a unit's first);
    // "pn" n seconds inside a paid unit, taking nothing; "-" the connection lost; "Nn" a new card of n
    // seconds; "=h:mm:ss" the time left corrected; "E" the card used up; "S" a save; "Rn" a start
    // again with n seconds on the card; "@hh:mm:ss" the clock set to that time of the day.
    void play(const QStringList& steps)
    {
        for (const QString& step : steps) {
            const QChar what = step.at(0);
            const QString rest = step.mid(1);
            if (what == u'+') {
                for (int i = rest.toInt(); i > 0; --i)
                    second(1);
            } else if (what == u'*') {
                second(rest.toInt());
            } else if (what == u'p') {
                for (int i = rest.toInt(); i > 0; --i)
                    second(0);
            } else if (what == u'-') {
                wired->recorder.connectionLost();
            } else if (what == u'N') {
                // As the account does: the new card and its key come before the event.
                left = rest.toInt();
                wired->account.cardMemory().startCard(platform.newCardKey());
                wired->recorder.cardReplaced();
            } else if (what == u'=') {
                const qint64 from = std::exchange(left, Preferences::parseLevel(rest));
                wired->recorder.balanceCorrected(now, from, left);
                wired->warnings.balanceCorrected(now, from, left);
            } else if (what == u'E') {
                wired->recorder.cardEmptied();
                wired->warnings.cardEmptied();
            } else if (what == u'S') {
                wired->recorder.saved();
            } else if (what == u'R') {
                restart(rest.toInt());
            } else if (what == u'@') {
                now.setTime(QTime::fromString(rest, QStringLiteral("hh:mm:ss")));
            } else {
                qFatal("unknown step %s", qPrintable(step));
            }
        }
    }

    // "kind summary|body", the kind marked "!" where the notice stays until clicked.
    QStringList notices() const
    {
        QStringList told;
        for (const Notice& notice : platform.m_noticesTold)
            told << kindName(notice.kind)
                    + (notice.urgency == Notice::Urgency::Critical ? QStringLiteral("! ")
                                                                   : QStringLiteral(" "))
                    + notice.summary + u'|' + notice.body;
        return told;
    }

    // "dd hh:mm:ss-hh:mm:ss seconds/charged card", the stretch still running last, marked "running".
    QStringList stretches() const
    {
        const auto text = [](const Stretch& stretch) {
            return QStringLiteral("%1 %2-%3 %4/%5 %6")
                .arg(stretch.day.day())
                .arg(stretch.start.toString(QStringLiteral("hh:mm:ss")),
                     stretch.end.toString(QStringLiteral("hh:mm:ss")))
                .arg(stretch.seconds)
                .arg(stretch.charged)
                .arg(stretch.card);
        };
        QStringList texts;
        for (const Stretch& stretch : wired->recorder.unwritten())
            texts << text(stretch);
        if (wired->recorder.runningStretch())
            texts << text(*wired->recorder.runningStretch()) + QStringLiteral(" running");
        return texts;
    }

    TempWorkDir dir;
    ScriptedPlatform platform;
    std::unique_ptr<WiredAccount> wired;
    QDateTime now;
    qint64 left = 0;
};

QString told(const char* kind, qint32 level, qint64 left)
{
    return QString::fromLatin1(kind) + u' ' + Notices::warningSummary(level) + u'|'
        + Notices::warningBody(left);
}

} // namespace

class TestAccountEvents : public QObject
{
    Q_OBJECT

private slots:
    void warnings_data();
    void warnings();
    void stretches_data();
    void stretches();
};

void TestAccountEvents::warnings_data()
{
    QTest::addColumn<qint64>("card");
    QTest::addColumn<bool>("notificationsOn");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<QList<qint32>>("toldLevels");
    const QString out = QStringLiteral("out! ") + Notices::cardOut().summary + u'|' + Notices::cardOut().body;

    QTest::newRow("each level once, the last one staying, then the end")
        << qint64(3601) << true << QStringLiteral("+3601 E")
        << QStringList {told("warning", 3600, 3600), told("warning", 600, 600), told("warning!", 60, 60), out}
        << QList<qint32> {3600, 600, 60};
    QTest::newRow("a level is not told twice across a restart before the save")
        << qint64(3601) << true << QStringLiteral("+1 R3605 +10 R3601 +5")
        << QStringList {told("warning", 3600, 3600)} << QList<qint32> {3600};
    QTest::newRow("a unit taken at once steps over a level")
        << qint64(3630) << true << QStringLiteral("*60 +5") << QStringList {told("warning", 3600, 3570)}
        << QList<qint32> {3600};
    QTest::newRow("a unit that ends on a level tells it")
        << qint64(3660) << true << QStringLiteral("*60 +1") << QStringList {told("warning", 3600, 3600)}
        << QList<qint32> {3600};
    QTest::newRow("a unit from right on a level tells nothing again")
        << qint64(3601) << true << QStringLiteral("+1 *60 *60") << QStringList {told("warning", 3600, 3600)}
        << QList<qint32> {3600};
    QTest::newRow("a unit over two levels tells both, the larger first")
        << qint64(650) << true << QStringLiteral("*600 +1")
        << QStringList {told("warning", 600, 50), told("warning!", 60, 50)} << QList<qint32> {600, 60};
    QTest::newRow("seconds inside a paid unit tell nothing")
        << qint64(3601) << true << QStringLiteral("*1 p120") << QStringList {told("warning", 3600, 3600)}
        << QList<qint32> {3600};
    QTest::newRow("a new card tells its levels again, also after a restart")
        << qint64(3601) << true << QStringLiteral("+1 N3601 R3601 +1")
        << QStringList {told("warning", 3600, 3600), told("warning", 3600, 3600)} << QList<qint32> {3600};
    QTest::newRow("corrected below a level: the level passed stays untold, across a restart")
        << qint64(3601) << true << QStringLiteral("=0:10:01 R601 +2")
        << QStringList {told("warning", 600, 600)} << QList<qint32> {3600, 600};
    QTest::newRow("corrected above a level: it is told again")
        << qint64(3601) << true << QStringLiteral("+1 =1:00:02 +2")
        << QStringList {told("warning", 3600, 3600), told("warning", 3600, 3600)} << QList<qint32> {3600};
    QTest::newRow("corrected onto a level: it counts as passed")
        << qint64(3601) << true << QStringLiteral("=0:10:00 +1") << QStringList {}
        << QList<qint32> {3600, 600};
    // Turned off, nothing is told, and the levels passed meanwhile are not told later either.
    QTest::newRow("notifications off") << qint64(3601) << false << QStringLiteral("+3601 E") << QStringList {}
                                       << QList<qint32> {3600, 600, 60};
}

void TestAccountEvents::warnings()
{
    QFETCH(qint64, card);
    QFETCH(bool, notificationsOn);
    QFETCH(QString, steps);
    EventRun run(card, QTime(10, 0), notificationsOn);
    run.play(steps.split(u' '));
    QTEST(run.notices(), "notices");
    QTEST(run.wired->account.cardMemory().toldLevels(), "toldLevels");
}

void TestAccountEvents::stretches_data()
{
    QTest::addColumn<QTime>("start");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("stretches");
    QTest::newRow("one until the connection goes")
        << QTime(10, 0) << QStringLiteral("+5 S +2 - +3")
        << QStringList {QStringLiteral("22 10:00:00-10:00:07 7/7 card-1"),
                        QStringLiteral("22 10:00:07-10:00:10 3/3 card-1 running")};
    // The second that ends at midnight is the new day's.
    QTest::newRow("midnight") << QTime(23, 59, 57) << QStringLiteral("+5")
                              << QStringList {QStringLiteral("22 23:59:57-23:59:59 2/2 card-1"),
                                              QStringLiteral("23 23:59:59-00:00:02 3/3 card-1 running")};
    QTest::newRow("a new card") << QTime(10, 0) << QStringLiteral("+3 N7200 +2")
                                << QStringList {QStringLiteral("22 10:00:00-10:00:03 3/3 card-1"),
                                                QStringLiteral("22 10:00:03-10:00:05 2/2 card-2 running")};
    QTest::newRow("a new card before anything was counted on it, at midnight")
        << QTime(23, 59, 58) << QStringLiteral("+1 N7200 +2")
        << QStringList {QStringLiteral("22 23:59:58-23:59:59 1/1 card-1"),
                        QStringLiteral("23 23:59:59-00:00:01 2/2 card-2 running")};
    QTest::newRow("the card used up") << QTime(10, 0) << QStringLiteral("+2 E")
                                      << QStringList {QStringLiteral("22 10:00:00-10:00:02 2/2 card-1")};
    QTest::newRow("the clock set back")
        << QTime(10, 0) << QStringLiteral("+3 @09:00:00 +2")
        << QStringList {QStringLiteral("22 10:00:00-10:00:03 3/3 card-1"),
                        QStringLiteral("22 09:00:00-09:00:02 2/2 card-1 running")};
    QTest::newRow("the clock set forward goes on")
        << QTime(10, 0) << QStringLiteral("+3 @11:00:00 +2")
        << QStringList {QStringLiteral("22 10:00:00-11:00:02 5/5 card-1 running")};
    QTest::newRow("a unit and the seconds paid with it")
        << QTime(10, 0) << QStringLiteral("*60 p59 *60")
        << QStringList {QStringLiteral("22 10:00:00-10:01:01 61/120 card-1 running")};
    // Nothing counted since the loss: a save or a correction makes no stretch of its own.
    QTest::newRow("nothing counted") << QTime(10, 0) << QStringLiteral("+1 - S =0:10:00 - S")
                                     << QStringList {QStringLiteral("22 10:00:00-10:00:01 1/1 card-1")};
}

void TestAccountEvents::stretches()
{
    QFETCH(QTime, start);
    QFETCH(QString, steps);
    EventRun run(7200, start);
    run.play(steps.split(u' '));
    QTEST(run.stretches(), "stretches");
}

QTEST_GUILESS_MAIN(TestAccountEvents)
#include "tst_accountevents.moc"
