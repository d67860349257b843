/*
 * Drives an Account one poll at a time on a ScriptedPlatform and checks what comes out: the
 * caption, the list rows, the state file, the notices and the journal. A test usually hands a
 * state file to start(), which deletes it once it is loaded, so a file found later was written by
 * the account. polls() and latePoll() move the wall clock and the monotonic clock by hand before
 * they call Account::poll(), so no test waits for real seconds. Tests about stretches put a
 * KeptJournal into the session's recorder before start() and read back what was recorded. The C
 * library's tzset() is replaced for the whole program in order to count time zone readings.
 */
#include "ScriptedPlatform.h"
#include "StateFileBytes.h"
#include "TempWorkDir.h"
#include "core/Account.h"
#include "core/AccountSession.h"
#include "core/Notices.h"
#include "core/TextRules.h"
#include "statefile/StateFile.h"

#include <QFile>
#include <QTest>

#include <dlfcn.h>
#include <memory>
#include <utility>

namespace {

// The row the platform's list holds before an account has started. The account adds its day rows
// below it, and a new card puts TextRules::newCardHeaderRow in its place.
const QString header = QStringLiteral("Дата:       Время:");

// Grows through the whole run and is not reset between tests, so only the difference between two
// readings means anything.
int s_zoneReadings = 0;

} // namespace

// Qt reads the time zone (a look at /etc/localtime) through the C library's tzset() before each reckoning
// with the local time: counted here, then done.
extern "C" void tzset()
{
    ++s_zoneReadings;
    using Tzset = void (*)();
    // RTLD_NEXT looks for the next definition after this one in the search order. A plain lookup
    // by name could find this very function, which would then call itself without end. Being
    // static, the lookup is done once.
    static const auto next = reinterpret_cast<Tzset>(dlsym(RTLD_NEXT, "tzset"));
    // dlsym() gives null when there is no further definition; the call is then only counted.
    if (next)
        next();
}

// A journal that keeps what it is given, and refuses while told to.
class KeptJournal : public Journal
{
public:
    // Writes the new id back into the caller's stretch. A stretch recorded again under that id
    // replaces its earlier entry, so a growing stretch stays one entry with its latest seconds.
    bool record(Stretch& stretch) override
    {
        // Refuses before an id is given: the caller's stretch keeps id 0 and a later attempt still
        // enters it as new.
        if (m_refuse)
            return false;
        // Id 0 marks a stretch not yet recorded, which is why the ids given out begin at 1.
        if (stretch.id == 0)
            stretch.id = ++m_lastId;
        m_stretches[stretch.id] = stretch;
        return true;
    }
    // Answers true also when the days are left out because the journal already holds something:
    // false means only that the journal could not be written.
    bool importHistory(const QMap<QDate, qint32>& days, const QString&) override
    {
        if (m_refuse)
            return false;
        // Days are taken in only while there are neither stretches nor earlier imported days;
        // otherwise a second start would bring in days the journal already has.
        if (m_stretches.isEmpty() && m_imported.isEmpty())
            m_imported = days;
        return true;
    }
    QString problem() const override { return QStringLiteral("журнал занят"); }
    // Taking the notice empties it, so it can be told once. endTellsNothing() relies on this: a
    // text still in m_notice proves that nobody took it.
    QString takeNotice() override { return std::exchange(m_notice, QString()); }
    // Returns at once. Any wait above zero ends the refusal, as if the journal had come free in
    // that time; a wait of zero changes nothing.
    void waitUntilReady(int milliseconds) override
    {
        if (milliseconds > 0)
            m_refuse = false;
    }
    // QMap gives its values in key order, so the stretches come in the order they were first
    // recorded. The tests rely on it when they look at stretch 0, 1 and 2.
    QList<Stretch> stretches() override { return m_stretches.values(); }
    QList<Stretch> stretches(qint64 offset, qint64 count) override
    {
        return m_stretches.values().mid(offset, count);
    }
    qint64 stretchCount() override { return m_stretches.size(); }
    // Ignores the first day asked for and returns all days. Imported seconds and stretch seconds
    // of the same day are added up: 9 imported and 4 counted give 13.
    QMap<QDate, qint32> daysFrom(const QDate&) override
    {
        // A copy, so that adding the stretches leaves m_imported as it was taken in.
        QMap<QDate, qint32> result = m_imported;
        // A day without an imported entry starts from zero, because operator[] inserts a default
        // value. std::as_const keeps the loop from detaching the shared map.
        for (const Stretch& stretch : std::as_const(m_stretches))
            result[stretch.day] += stretch.seconds;
        return result;
    }
    QMap<QDate, QString> dayCardsFrom(const QDate&) override { return {}; }
    // Charged seconds equal the counted ones here; no tariff rounds them.
    QMap<QDate, qint32> chargedDaysFrom(const QDate& first) override { return daysFrom(first); }
    Days allDaysFrom(const QDate& first) override
    {
        return {daysFrom(first), chargedDaysFrom(first), {}, {}, {}};
    }
    QList<InterfaceBytes> interfaceBytes(const QDate&, const QDate&) override { return {}; }
    bool recordCorrection(const BalanceCorrection& correction) override
    {
        if (m_refuse)
            return false;
        m_corrections.append(correction);
        return true;
    }
    QList<BalanceCorrection> corrections() override { return m_corrections; }
    bool recordPackageEvent(const PackageEvent& event) override
    {
        if (m_refuse)
            return false;
        m_packageEvents.append(event);
        return true;
    }
    bool isOpen() override { return !m_refuse; }
    // Stays at 0 even after a write, so a caller comparing revisions sees no change in this
    // journal.
    quint64 revision() const override { return 0; }
    quint64 openings() const override { return 0; }

    // Keyed by Stretch::id, which makes recording the same stretch twice an overwrite.
    QMap<qint64, Stretch> m_stretches;
    // Kept apart from the stretches, so a test can tell what came from the state file and what was
    // counted.
    QMap<QDate, qint32> m_imported;
    QList<BalanceCorrection> m_corrections;
    QList<PackageEvent> m_packageEvents;
    qint64 m_lastId = 0;
    // While set, each write returns false and stores nothing, and isOpen() is false; reading goes
    // on as usual.
    bool m_refuse = false;
    QString m_notice;
};

// Qt Test calls init() before and cleanup() after each test function, and again for each data row,
// so no row sees the account or folder of another. A slot ending in _data fills the table for the
// slot of the same name. The members are declared folder, platform, session, so they would also be
// destroyed in the reverse order.
class TestAccount : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsWithoutFile();
    void startsInOrder();
    void secondInstanceEndsAtOnce();
    void dayOfReadsAsQtDoes();
    void restoresRunningRow_data();
    void restoresRunningRow();
    void unfinishedTailIsDropped();
    void timerNeedsTimeLeft_data();
    void timerNeedsTimeLeft();

    void tickTransitions_data();
    void tickTransitions();
    void cardRunsOut_data();
    void cardRunsOut();

    void dayChangeClosesTheDay();
    void dayChangeWithTwoHourDigits();
    void threeDaysInARow();
    void dayChangeKeepsAnOlderLastRow();
    void dayChangeOnTheFirstTick();

    void offlineCountsNothing();
    void onlineRequestsPageUntilDone();
    void onlineSecondLeavesTheZoneAlone_data();
    void onlineSecondLeavesTheZoneAlone();
    void dropSavesOnce();
    void dropBeforeCountingSavesNothing();
    void comeAndGo();
    void saveAfterMidnightOfflineFilesUnderToday();
    void failedSaveDoesNotPileUp();
    void closeSaveUsesCounters();
    void checkpointsEveryMinuteOnline();
    void checkpointFailureIsSilent();
    void latePoll_data();
    void latePoll();
    void latePollAcrossMidnight();
    void latePollEmptiesTheCardAtZero();
    void latePollSavesTheCheckpoint();
    void latePollsKeepWhatTheyLeaveOver();

    void newCard_data();
    void newCard();
    void newCardReplacesTheCard();
    void newCardOnReadOnlyFileKeepsCounting();

    void hostileCardsEnd_data();
    void hostileCardsEnd();
    void statusCheck();
    void warningSummary_data();
    void warningSummary();
    void warnsOnceAtEachLevel_data();
    void warnsOnceAtEachLevel();
    void warningsOutliveARestart();
    void newCardRearmsTheWarnings();
    void failedCheckpointIsToldOnce();
    void stretchesOnline();
    void historyIsTakenIntoAnEmptyJournal();
    void midnightSplitsTheStretch();
    void clockSetBackStartsAStretch_data();
    void clockSetBackStartsAStretch();
    void refusingJournalNeverStopsCounting();
    void endTellsNothing();

private:
    // Without an argument the byte array is null and no state file is written at all; any other
    // value, even one of zero length, is put on disk first.
    void start(const QByteArray& file = QByteArray());
    // Polls that come on time: each moves both clocks forward by exactly one second.
    void polls(int count, bool connected);
    // One poll that comes late, milliseconds after the last on the monotonic clock and seconds after it on
    // the wall clock.
    void latePoll(qint64 milliseconds, qint64 seconds, bool changed = false);

    std::unique_ptr<TempWorkDir> m_dir;
    std::unique_ptr<ScriptedPlatform> m_platform;
    // A restart: a new account on the same platform and folder.
    void restart();

    std::unique_ptr<AccountSession> m_wired;
    // Points into m_wired, which owns the account. It must be fetched anew whenever the session is
    // replaced.
    Account* m_account = nullptr;
};

void TestAccount::init()
{
    m_dir = std::make_unique<TempWorkDir>();
    m_platform = std::make_unique<ScriptedPlatform>();
    restart();
}

void TestAccount::restart()
{
    // The old session has to be gone before the new one is built. Assigning the new pointer alone
    // would build it first, and for a moment two sessions would work on the same platform.
    m_wired.reset();
    m_wired = std::make_unique<AccountSession>(*m_platform);
    m_account = &m_wired->account();
}

void TestAccount::cleanup()
{
    // The session was built on a reference to the platform, so it goes first; the folder goes
    // last, after everything that may write into it.
    m_wired.reset();
    m_platform.reset();
    m_dir.reset();
}

void TestAccount::start(const QByteArray& file)
{
    if (!file.isNull())
        QVERIFY(putFile(file));
    // The helper demands a successful start, so a test of a refused start calls Account::start()
    // itself.
    QVERIFY(m_account->start());
    // What a test finds in the folder from here on was written by the account.
    QFile::remove(StateFile::fileName);
}

void TestAccount::polls(int count, bool connected)
{
    // Stays set after the loop: the platform keeps the last connection state until the next helper
    // call changes it.
    m_platform->m_connected = connected;
    for (int i = 0; i < count; ++i) {
        // The clock moves before the poll, so a poll counts the second that has just ended. Five
        // polls from 23:59:50 end with the clock at 23:59:55.
        m_platform->m_now = m_platform->m_now.addSecs(1);
        m_platform->m_monotonic += 1000;
        m_account->poll();
    }
}

void TestAccount::latePoll(qint64 milliseconds, qint64 seconds, bool changed)
{
    m_platform->m_connected = true;
    m_platform->m_now = m_platform->m_now.addSecs(seconds);
    // The two clocks get separate amounts, which lets a test tell a stalled program (both go on)
    // from a sleeping machine (only the wall clock does).
    m_platform->m_monotonic += milliseconds;
    // Assigned both ways, so a call without a change also clears one set by an earlier call;
    // polls() leaves the flag alone.
    m_platform->m_changeHeard = changed;
    m_account->poll();
}

// A missing file is no error: the account starts with an empty card, shows the window and writes
// nothing by itself.
void TestAccount::startsWithoutFile()
{
    start();
    const AccountState& state = m_account->state();
    QCOMPARE(m_platform->caption(), QStringLiteral(" Остаток: 0:00:00"));
    QCOMPARE(state.startCaption, m_platform->caption());
    QCOMPARE(m_platform->m_list, QStringList {header});
    // With no time left there is nothing to count, so the timer is not started.
    QVERIFY(!m_platform->isTimerEnabled());
    QVERIFY(state.windowShown);
    QCOMPARE(state.usedPrefix, QStringLiteral(" 0:00:"));
    QCOMPARE(state.today, QStringLiteral("22.12.26"));
    QVERIFY(!QFile::exists(StateFile::fileName));
}

void TestAccount::startsInOrder()
{
    start(" 1  0  0 \r\n\r\n");
    // The whole list is compared, so a call too many or out of place fails as well. The window
    // comes first, then the page, the timer and last the tray.
    QCOMPARE(m_platform->m_calls,
             (QStringList {QStringLiteral("show"), QStringLiteral("page"), QStringLiteral("timer on"),
                           QStringLiteral("tray")}));
    QCOMPARE(m_platform->caption(), QStringLiteral(" Остаток: 1:00:00"));
    QCOMPARE(m_platform->m_list, QStringList {header});
}

// With another instance running, start() returns false before it has touched anything: the card
// hours stay 0 although the file says 1, the file keeps its bytes, and neither window, caption nor
// timer is set.
void TestAccount::secondInstanceEndsAtOnce()
{
    const QByteArray file(" 1  0  0 \r\n22.12.26- 0:00:05|\r\n");
    QVERIFY(putFile(file));
    m_platform->m_anotherInstance = true;
    QVERIFY(!m_account->start());
    QVERIFY(m_platform->m_calls.isEmpty());
    QCOMPARE(m_platform->m_captionSets, 0);
    QCOMPARE(m_platform->m_list, QStringList {header});
    QCOMPARE(m_account->state().cardHours, 0);
    QCOMPARE(fileBytes(), file);
}

// The first line of a state file holds the hours, minutes and seconds left; the second holds the
// day rows, each closed by a separator. The platform's clock stands at 22.12.26, so a last row of
// that date is today's.
void TestAccount::restoresRunningRow_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("history");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("firstTick");
    const QString older = QStringLiteral("21.12.26- 0:10:00");
    // Today's row stays in the list but leaves the history, since its time goes on in the
    // counters. The next second makes 1:23:45 into 1:23:46.
    QTest::newRow("17-character row")
        << QByteArray(" 5  0  0 \r\n21.12.26- 0:10:00|22.12.26- 1:23:45|\r\n")
        << QStringList {header, older, QStringLiteral("22.12.26- 1:23:45")} << older + QLatin1Char('|')
        << QStringLiteral(" 1:23:") << QStringLiteral(" 1:23:46 Остаток: 4:59:59");
    // Two digits of hours make the row one character longer, so the cut cannot go by a fixed
    // length. The first second also carries: 12:34:59 becomes 12:35:00.
    QTest::newRow("18-character row")
        << QByteArray(" 5  0  0 \r\n22.12.26- 12:34:59|\r\n")
        << QStringList {header, QStringLiteral("22.12.26- 12:34:59")} << QString()
        << QStringLiteral(" 12:34:") << QStringLiteral(" 12:35:00 Остаток: 4:59:59");
    // With no row of today, all rows stay in the history and today counts from zero.
    QTest::newRow("last row is yesterday's")
        << QByteArray(" 5  0  0 \r\n20.12.26- 0:01:00|21.12.26- 0:10:00|\r\n")
        << QStringList {header, QStringLiteral("20.12.26- 0:01:00"), older}
        << QStringLiteral("20.12.26- 0:01:00|21.12.26- 0:10:00|") << QStringLiteral(" 0:00:")
        << QStringLiteral(" 0:00:01 Остаток: 4:59:59");
    // Text after the last separator is no row; the cut takes it with the running row and nothing else.
    QTest::newRow("text after the last separator")
        << QByteArray(" 5  0  0 \r\n21.12.26- 0:10:00|22.12.26- 1:23:45|junk\r\n")
        << QStringList {header, older, QStringLiteral("22.12.26- 1:23:45")} << older + QLatin1Char('|')
        << QStringLiteral(" 1:23:") << QStringLiteral(" 1:23:46 Остаток: 4:59:59");
    // A row without its closing separator is not taken for a row, even with today's date: it is
    // neither listed nor counted on from.
    QTest::newRow("no complete row") << QByteArray(" 5  0  0 \r\n22.12.26- 1:23:45\r\n")
                                     << QStringList {header} << QString() << QStringLiteral(" 0:00:")
                                     << QStringLiteral(" 0:00:01 Остаток: 4:59:59");
}

void TestAccount::restoresRunningRow()
{
    QFETCH(QByteArray, file);
    start(file);
    QTEST(m_platform->m_list, "list");
    QTEST(m_account->state().history, "history");
    QTEST(m_account->state().usedPrefix, "prefix");
    // The start-up caption shows the time left alone.
    QCOMPARE(m_platform->caption(), QStringLiteral(" Остаток: 5:00:00"));
    // One online second after the start shows that the counters themselves were restored, not just
    // the text of the row.
    polls(1, true);
    QTEST(m_platform->caption(), "firstTick");
    // The running row is not updated while counting.
    QTEST(m_platform->m_list, "list");
}

// If the tail were kept, today's row would be written right behind it as one run of text, and the
// next start could not recognise its date.
void TestAccount::unfinishedTailIsDropped()
{
    start(" 5  0  0 \r\n21.12.26- 0:10:00|junk\r\n");
    QCOMPARE(m_account->state().history, QStringLiteral("21.12.26- 0:10:00|"));
    polls(1, true);
    m_account->save();
    // Today's row stands on its own, so the next start finds it again.
    QCOMPARE(fileBytes(), QByteArray(" 4  59  59 \r\n21.12.26- 0:10:00|22.12.26- 0:00:01|\r\n"));
}

// What decides is the sum in seconds, not the single fields: the timer runs when the sum is above
// zero, whatever the signs of its parts.
void TestAccount::timerNeedsTimeLeft_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("nothing left") << QByteArray(" 0  0  0 \r\n\r\n") << false;
    QTest::newRow("one second") << QByteArray(" 0  0  1 \r\n\r\n") << true;
    QTest::newRow("negative seconds") << QByteArray(" 0  0 -5 \r\n\r\n") << false;
    // One hour less 60 minutes is 3600 - 3600 = 0 seconds.
    QTest::newRow("sum is zero") << QByteArray(" 1 -60  0 \r\n\r\n") << false;
    // -5 minutes and 400 seconds are -300 + 400 = 100 seconds.
    QTest::newRow("negative minutes, seconds make up") << QByteArray(" 0 -5  400 \r\n\r\n") << true;
    // 2147483647 hours are 7730941129200 seconds, far beyond 32 bits; a sum that wrapped could
    // come out negative and leave the timer off.
    QTest::newRow("32-bit sum would overflow") << QByteArray(" 2147483647  1  0 \r\n\r\n") << true;
}

void TestAccount::timerNeedsTimeLeft()
{
    QFETCH(QByteArray, file);
    start(file);
    QTEST(m_platform->isTimerEnabled(), "enabled");
    // Tray icon and window appear whether or not any time is left.
    QCOMPARE(m_platform->m_trayAdds, 1);
    QCOMPARE(m_platform->m_windowShows, 1);
}

void TestAccount::tickTransitions_data()
{
    QTest::addColumn<QList<qint32>>("before"); // used h, m, s, left h, m, s
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("usedPrefix");
    QTest::addColumn<QString>("restPrefix");
    // The second carries through the minutes into the hours, and both prefixes must be rebuilt or
    // kept accordingly. The time left loses a second without a borrow and keeps its prefix.
    QTest::newRow("0:59:59 used") << QList<qint32> {0, 59, 59, 5, 0, 30}
                                  << QStringLiteral(" 1:00:00 Остаток: 5:00:29") << QStringLiteral(" 1:00:")
                                  << QStringLiteral(" Остаток: 5:00");
    QTest::newRow("0:58:59 used") << QList<qint32> {0, 58, 59, 5, 0, 30}
                                  << QStringLiteral(" 0:59:00 Остаток: 5:00:29") << QStringLiteral(" 0:59:")
                                  << QStringLiteral(" Остаток: 5:00");
    // The hour goes from one digit to two, which makes the caption longer.
    QTest::newRow("9:59:59 used") << QList<qint32> {9, 59, 59, 5, 0, 30}
                                  << QStringLiteral(" 10:00:00 Остаток: 5:00:29") << QStringLiteral(" 10:00:")
                                  << QStringLiteral(" Остаток: 5:00");
    // Taking a second from 1:00:00 borrows through the minutes from the hours and gives 0:59:59.
    QTest::newRow("1:00:00 left") << QList<qint32> {0, 0, 5, 1, 0, 0}
                                  << QStringLiteral(" 0:00:06 Остаток: 0:59:59") << QStringLiteral(" 0:00:")
                                  << QStringLiteral(" Остаток: 0:59");
    // The last second is counted like any other: the card stands at zero, but the timer still runs
    // and no message is shown until the next poll.
    QTest::newRow("0:00:01 left") << QList<qint32> {0, 0, 5, 0, 0, 1}
                                  << QStringLiteral(" 0:00:06 Остаток: 0:00:00") << QStringLiteral(" 0:00:")
                                  << QStringLiteral(" Остаток: 0:00");
}

void TestAccount::tickTransitions()
{
    QFETCH(QList<qint32>, before);
    // The time left is written with single spaces and none in front, unlike the program's own
    // form, and must be read all the same. The time used is given as today's row.
    start(QByteArray::number(before[3]) + ' ' + QByteArray::number(before[4]) + ' '
          + QByteArray::number(before[5]) + "\r\n22.12.26-"
          + TextRules::usedText(before[0], before[1], before[2]).toLatin1() + "|\r\n");
    polls(1, true);
    QTEST(m_platform->caption(), "caption");
    QTEST(m_account->state().usedPrefix, "usedPrefix");
    QTEST(m_account->state().restPrefix, "restPrefix");
    QVERIFY(m_platform->isTimerEnabled());
    QVERIFY(m_platform->m_messages.isEmpty());
}

void TestAccount::cardRunsOut_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::newRow("window shown") << false;
    QTest::newRow("window hidden") << true;
}

// A card of two seconds takes three polls to end: two count it down to zero, and the third finds
// it empty, counts nothing, stops the timer, saves and tells the user.
void TestAccount::cardRunsOut()
{
    QFETCH(bool, hidden);
    start(" 0  0  2 \r\n\r\n");
    m_account->setWindowShown(!hidden);
    polls(2, true);
    const QString last = QStringLiteral(" 0:00:02 Остаток: 0:00:00");
    QCOMPARE(m_platform->caption(), last);
    QVERIFY(m_platform->isTimerEnabled());
    QVERIFY(!QFile::exists(StateFile::fileName));

    // Cleared so that the list compared below holds only the calls of the poll that ends the card.
    m_platform->m_calls.clear();
    polls(1, true);
    QVERIFY(!m_platform->isTimerEnabled());
    QCOMPARE(m_platform->caption(), last);
    QCOMPARE(fileBytes(), QByteArray(" 0  0  0 \r\n22.12.26- 0:00:02|\r\n"));
    QCOMPARE(m_platform->m_messages.size(), 1);
    const ScriptedPlatform::Message& message = m_platform->m_messages.at(0);
    QCOMPARE(message.text, QStringLiteral("Время на карточке истекло."));
    QCOMPARE(message.title, QStringLiteral("Квеллора"));
    QCOMPARE(message.icon, AccountView::Icon::Information);
    QCOMPARE(message.buttons, AccountView::Buttons::Ok);
    // The timer goes off before the message opens; otherwise polls made under the open message
    // would meet the empty card again.
    QStringList expected {QStringLiteral("timer off")};
    // A hidden window is first shown and given its events, so the message does not come up over a
    // window that is not there.
    if (hidden)
        expected << QStringLiteral("show") << QStringLiteral("events");
    expected << QStringLiteral("message") << QStringLiteral("page");
    QCOMPARE(m_platform->m_calls, expected);
    QVERIFY(m_account->state().windowShown);
    // Running out of time is not a loss of connection, so the account still counts itself as
    // online.
    QVERIFY(m_account->state().onlineBefore);
}

// The first poll on a new date closes the old day with the time counted so far and gives its own
// second to the new day.
void TestAccount::dayChangeClosesTheDay()
{
    start(" 5  0  0 \r\n21.12.26- 0:10:00|22.12.26- 1:00:00|\r\n");
    polls(5, true);
    // setDate() keeps the time of day, so the date alone differs for the next poll.
    m_platform->m_now.setDate(QDate(2026, 12, 23));
    polls(1, true);
    const QString closed = QStringLiteral("22.12.26- 1:00:05");
    // The restored row of 1:00:00 is replaced by the closed one of 1:00:05; the day is not listed
    // twice.
    QCOMPARE(m_platform->m_list, (QStringList {header, QStringLiteral("21.12.26- 0:10:00"), closed}));
    QCOMPARE(m_account->state().history, QStringLiteral("21.12.26- 0:10:00|") + closed + QLatin1Char('|'));
    QCOMPARE(m_account->state().today, QStringLiteral("23.12.26"));
    QCOMPARE(m_platform->caption(), QStringLiteral(" 0:00:01 Остаток: 4:59:54"));
    polls(2, true);
    QCOMPARE(m_platform->m_list.size(), 3);
    // Eight seconds were counted in all, five on the 22nd and three on the 23rd, so 5:00:00 has
    // become 4:59:52 when the drop saves.
    polls(1, false);
    QCOMPARE(fileBytes(),
             QByteArray(" 4  59  52 \r\n21.12.26- 0:10:00|22.12.26- 1:00:05|23.12.26- 0:00:03|\r\n"));
}

// The used time grows from 11:59:58 to 12:00:01 before the date changes, so the closed row has two
// hour digits and must be cut and stored whole.
void TestAccount::dayChangeWithTwoHourDigits()
{
    start(" 20  0  0 \r\n22.12.26- 11:59:58|\r\n");
    polls(3, true);
    QCOMPARE(m_platform->caption(), QStringLiteral(" 12:00:01 Остаток: 19:59:57"));
    m_platform->m_now.setDate(QDate(2026, 12, 23));
    polls(1, true);
    QCOMPARE(m_platform->m_list.last(), QStringLiteral("22.12.26- 12:00:01"));
    QCOMPARE(m_account->state().history, QStringLiteral("22.12.26- 12:00:01|"));
    QCOMPARE(m_platform->caption(), QStringLiteral(" 0:00:01 Остаток: 19:59:56"));
}

void TestAccount::dayOfReadsAsQtDoes()
{
    // Every text of the state file's date form, days and months out of range included, and texts of
    // other forms a hand-edited file may hold: read as Qt's parser reads them, moved into this century.
    const auto qtReading = [](const QString& text) {
        // With a two-digit year Qt reads a year of the 1900s: 26 becomes 1926. Adding 100 years
        // gives the day meant, and from 1904 on each 29th of February has its counterpart a
        // century later.
        const QDate day = QDate::fromString(text, QStringLiteral("dd.MM.yy"));
        return day.isValid() && day.year() < 2000 ? day.addYears(100) : day;
    };
    QStringList texts {QStringLiteral("1.01.20"),   QStringLiteral(" 1.01.20"),  QStringLiteral("01.1.20"),
                       QStringLiteral("01.01.2"),   QStringLiteral("01-01-20"),  QStringLiteral("01.01.20 "),
                       QStringLiteral("+1.01.20"),  QStringLiteral("01.01.2x"),  QStringLiteral("٠١.٠١.٢٠"),
                       QStringLiteral("01.01.200"), QStringLiteral("001.01.20"), QString(),
                       QStringLiteral("Дата:    ")};
    // Days 0 to 32 and months 0 to 13 go one step beyond both ends of their ranges, so refused
    // dates are compared as well as valid ones.
    for (int day = 0; day <= 32; ++day) {
        for (int month = 0; month <= 13; ++month) {
            for (int year = 0; year <= 99; ++year)
                texts.append(QStringLiteral("%1.%2.%3")
                                 .arg(day, 2, 10, QLatin1Char('0'))
                                 .arg(month, 2, 10, QLatin1Char('0'))
                                 .arg(year, 2, 10, QLatin1Char('0')));
        }
    }
    // Counts the dates Qt accepts. Without this count the comparison would also pass if both sides
    // had refused every text. The years 2000 to 2099 have 36525 days, less one.
    int valid = 0;
    for (const QString& text : std::as_const(texts)) {
        const QDate expected = qtReading(text);
        valid += expected.isValid();
        if (Account::dayOf(text) != expected)
            QFAIL(qPrintable(
                QStringLiteral("%1: %2, Qt reads %3")
                    .arg(text, Account::dayOf(text).toString(Qt::ISODate), expected.toString(Qt::ISODate))));
    }
    // A century of days, less the 29th of February of 00, which Qt's parser places in 1900.
    QVERIFY(valid >= 36524);
}

// Each first poll of a day closes the day before it, so the 25th is needed to close the 24th. 5 +
// 7 + 3 + 1 = 16 seconds are gone from 5:00:00, which leaves 4:59:44.
void TestAccount::threeDaysInARow()
{
    start(" 5  0  0 \r\n\r\n");
    const QList<QPair<QString, int>> days {
        {QStringLiteral("22.12.26"), 5}, {QStringLiteral("23.12.26"), 7}, {QStringLiteral("24.12.26"), 3}};
    for (const auto& [date, seconds] : days) {
        m_platform->m_now.setDate(Account::dayOf(date));
        polls(seconds, true);
    }
    m_platform->m_now.setDate(QDate(2026, 12, 25));
    polls(1, true);
    const QStringList rows {QStringLiteral("22.12.26- 0:00:05"), QStringLiteral("23.12.26- 0:00:07"),
                            QStringLiteral("24.12.26- 0:00:03")};
    QCOMPARE(m_platform->m_list, QStringList {header} + rows);
    QCOMPARE(m_account->state().history, rows.join(QLatin1Char('|')) + QLatin1Char('|'));
    QCOMPARE(m_platform->caption(), QStringLiteral(" 0:00:01 Остаток: 4:59:44"));
}

void TestAccount::dayChangeKeepsAnOlderLastRow()
{
    // After a new card the list holds the header alone; neither it nor an older day's row is removed.
    start(" 5  0  0 \r\n21.12.26- 0:10:00|\r\n");
    polls(2, true);
    m_platform->m_now.setDate(QDate(2026, 12, 23));
    polls(1, true);
    QCOMPARE(
        m_platform->m_list,
        (QStringList {header, QStringLiteral("21.12.26- 0:10:00"), QStringLiteral("22.12.26- 0:00:02")}));

    // The second counted on the 23rd for the old card goes with that card; the row closed below
    // shows only the one second polled after this call.
    m_account->newCard(1, 0, 0);
    polls(1, true);
    m_platform->m_now.setDate(QDate(2026, 12, 24));
    polls(1, true);
    QCOMPARE(m_platform->m_list,
             (QStringList {TextRules::newCardHeaderRow, QStringLiteral("23.12.26- 0:00:01")}));
}

// The restored 1:23:45 belongs to the 22nd even though no second was counted that day in this run.
// The closed row equals the restored one and must not appear a second time.
void TestAccount::dayChangeOnTheFirstTick()
{
    start(" 5  0  0 \r\n22.12.26- 1:23:45|\r\n");
    m_platform->m_now.setDate(QDate(2026, 12, 23));
    polls(1, true);
    QCOMPARE(m_platform->m_list, (QStringList {header, QStringLiteral("22.12.26- 1:23:45")}));
    QCOMPARE(m_account->state().history, QStringLiteral("22.12.26- 1:23:45|"));
    QCOMPARE(m_platform->caption(), QStringLiteral(" 0:00:01 Остаток: 4:59:59"));
}

void TestAccount::offlineCountsNothing()
{
    start(" 5  0  0 \r\n\r\n");
    // The start reads the clock itself, so only the readings after it are compared.
    const int clockReads = m_platform->m_clockReads;
    polls(10, false);
    QCOMPARE(m_platform->caption(), QStringLiteral(" Остаток: 5:00:00"));
    // An offline poll has nothing to date and does not read the clock at all.
    QCOMPARE(m_platform->m_clockReads, clockReads);
    QCOMPARE(m_platform->m_pageRequests, 1);
    QVERIFY(!QFile::exists(StateFile::fileName));
}

void TestAccount::onlineRequestsPageUntilDone()
{
    start(" 5  0  0 \r\n\r\n");
    const int clockReads = m_platform->m_clockReads;
    const int captionSets = m_platform->m_captionSets;
    polls(3, true);
    // The date, the stretch and the warnings take one reading of the clock a poll; the caption is set once.
    QCOMPARE(m_platform->m_clockReads - clockReads, 3);
    QCOMPARE(m_platform->m_captionSets - captionSets, 3);
    // One request at the start and one for each of the three online polls.
    QCOMPARE(m_platform->m_pageRequests, 4);
    // This status text marks the page as done, after which the polls ask for it no more but go on
    // counting.
    m_account->pageStatusText(QStringLiteral("http://www.google.com/x.js"));
    polls(3, true);
    QCOMPARE(m_platform->m_pageRequests, 4);
    QCOMPARE(m_platform->caption(), QStringLiteral(" 0:00:06 Остаток: 4:59:54"));
}

void TestAccount::onlineSecondLeavesTheZoneAlone_data()
{
    QTest::addColumn<bool>("perUnit");
    QTest::addColumn<bool>("freeHours");
    QTest::newRow("per second") << false << false;
    QTest::newRow("per started minute, night free") << true << true;
}

void TestAccount::onlineSecondLeavesTheZoneAlone()
{
    QFETCH(bool, perUnit);
    QFETCH(bool, freeHours);
    KeptJournal journal;
    // With a journal set, the measured polls also go through the recording of a stretch.
    m_wired->recorder().setJournal(&journal);
    start(" 5  0  0 \r\n\r\n");
    m_account->preferences().tariff.perUnit = perUnit;
    m_account->preferences().tariff.freeHours = freeHours;
    // The first online polls, in which a stretch begins, are left out of the measurement.
    polls(2, true);
    // The poll's one reading of the clock is the platform's; the day, the tariff, the stretch and the
    // warnings go by it without reckoning with the time zone again.
    int readings = 0;
    for (int i = 0; i < 10; ++i) {
        m_platform->m_now = m_platform->m_now.addSecs(1);
        m_platform->m_monotonic += 1000;
        // Read after the clock was moved, because addSecs() on a local time may itself look at the
        // time zone and must not be charged to the poll.
        const int before = s_zoneReadings;
        m_account->poll();
        readings += s_zoneReadings - before;
    }
    QCOMPARE(readings, 0);
    QCOMPARE(m_account->state().usedTotalSeconds(), qint64(12));
}

void TestAccount::dropSavesOnce()
{
    start(" 5  0  0 \r\n\r\n");
    polls(3, true);
    polls(1, false);
    QCOMPARE(fileBytes(), QByteArray(" 4  59  57 \r\n22.12.26- 0:00:03|\r\n"));
    // Removed so that a second save during the further offline polls would show itself as a new
    // file.
    QVERIFY(QFile::remove(StateFile::fileName));
    polls(5, false);
    QVERIFY(!QFile::exists(StateFile::fileName));
    QVERIFY(m_platform->m_messages.isEmpty());
}

void TestAccount::dropBeforeCountingSavesNothing()
{
    start(" 5  0  0 \r\n\r\n");
    // A copy of the state is changed and put back, because polls cannot reach this case: an online
    // poll always counts a second. With the caption unchanged since the start, the drop has
    // nothing to save.
    AccountState online = m_account->state();
    online.onlineBefore = true;
    m_account->restoreState(online);
    polls(1, false);
    QVERIFY(!QFile::exists(StateFile::fileName));

    // A new card takes a fresh start caption, so the drop right after it saves nothing.
    polls(2, true);
    m_account->newCard(2, 0, 0);
    // newCard() has written the file itself; it is removed so that only a save by the drop could
    // bring it back.
    QVERIFY(QFile::remove(StateFile::fileName));
    polls(1, false);
    QVERIFY(!QFile::exists(StateFile::fileName));
}

// Each loss of connection saves once, and the offline seconds between are not counted: 2 seconds,
// then 2 + 3 = 5.
void TestAccount::comeAndGo()
{
    start(" 5  0  0 \r\n\r\n");
    polls(2, true);
    polls(1, false);
    QCOMPARE(fileBytes(), QByteArray(" 4  59  58 \r\n22.12.26- 0:00:02|\r\n"));
    polls(3, false);
    polls(3, true);
    polls(1, false);
    QCOMPARE(fileBytes(), QByteArray(" 4  59  55 \r\n22.12.26- 0:00:05|\r\n"));
}

void TestAccount::saveAfterMidnightOfflineFilesUnderToday()
{
    start(" 5  0  0 \r\n\r\n");
    polls(3, true);
    m_platform->m_now.setDate(QDate(2026, 12, 23));
    // The drop is noticed on the 23rd, but the three seconds are filed under the 22nd, the day on
    // which they were counted.
    polls(1, false);
    QCOMPARE(fileBytes(), QByteArray(" 4  59  57 \r\n22.12.26- 0:00:03|\r\n"));

    // The next start on the new day lists yesterday's row and counts today from zero.
    Account next(*m_platform);
    // The second account works on the same platform, so the rows listed for the first are cleared
    // before it starts.
    m_platform->m_list = QStringList {header};
    QVERIFY(next.start());
    QCOMPARE(next.state().usedSeconds, 0);
    QCOMPARE(next.state().history, QStringLiteral("22.12.26- 0:00:03|"));
}

void TestAccount::failedSaveDoesNotPileUp()
{
    start(" 5  0  0 \r\n\r\n");
    // A folder in the file's place makes every save fail.
    QVERIFY(QDir().mkdir(StateFile::fileName));
    polls(2, true);
    int nested = 0;
    // Runs while the message is open, as a program's timer would go on under a modal dialog.
    m_platform->m_whileOpen = [&](const ScriptedPlatform::Message&) {
        // If a second message did open, it would call this again from inside the loop below;
        // returning then keeps the test from nesting without end, and the count of messages shows
        // the failure.
        if (nested++ > 0)
            return;
        // Five more losses of connection under the open message, each of which would save and fail
        // again. Their five online seconds and the two before make the seven in the caption.
        for (int i = 0; i < 5; ++i) {
            polls(1, false);
            polls(1, true);
        }
        polls(3, false);
    };
    polls(1, false);
    QCOMPARE(m_platform->m_messages.size(), 1);
    QCOMPARE(m_platform->m_mostOpenMessages, 1);
    QCOMPARE(m_platform->m_messages.at(0).text,
             QStringLiteral("Файл Quellora.ini сохранить не возможно.\nПуть: ")
                 + m_dir->filePath(StateFile::fileName));
    // Counting went on under the message.
    QCOMPARE(m_platform->caption(), QStringLiteral(" 0:00:07 Остаток: 4:59:53"));

    // Once it is closed, the next loss of connection saves again.
    QVERIFY(QDir().rmdir(StateFile::fileName));
    polls(1, true);
    polls(1, false);
    QCOMPARE(fileBytes(), QByteArray(" 4  59  52 \r\n22.12.26- 0:00:08|\r\n"));
}

// captionChanged() stays false until a second has been counted, but save() writes all the same and
// takes its numbers from the counters.
void TestAccount::closeSaveUsesCounters()
{
    // A save right after start-up, before any second, takes the restored time, not the start-up caption.
    start(" 5  0  0 \r\n22.12.26- 1:23:45|\r\n");
    m_account->save();
    QCOMPARE(fileBytes(), QByteArray(" 5  0  0 \r\n22.12.26- 1:23:45|\r\n"));
    QVERIFY(!m_account->captionChanged());
    polls(1, true);
    QVERIFY(m_account->captionChanged());
}

// A checkpoint falls on each 60th counted second, so a killed program loses less than a minute of
// counting. 59 polls write nothing; the 60th writes the whole state.
void TestAccount::checkpointsEveryMinuteOnline()
{
    start(" 5  0  0 \r\n21.12.26- 0:10:00|\r\n");
    polls(59, true);
    QVERIFY(!QFile::exists(StateFile::fileName));
    polls(1, true);
    QCOMPARE(fileBytes(), QByteArray(" 4  59  0 \r\n21.12.26- 0:10:00|22.12.26- 0:01:00|\r\n"));
    QVERIFY(QFile::remove(StateFile::fileName));

    // Offline polls count nothing toward the next one.
    polls(3, false);
    // The drop above saved once; that file has to go before the next checkpoint can be watched
    // for.
    QVERIFY(QFile::remove(StateFile::fileName));
    polls(59, true);
    QVERIFY(!QFile::exists(StateFile::fileName));
    polls(1, true);
    QCOMPARE(fileBytes(), QByteArray(" 4  58  0 \r\n21.12.26- 0:10:00|22.12.26- 0:02:00|\r\n"));
}

void TestAccount::checkpointFailureIsSilent()
{
    start(" 5  0  0 \r\n\r\n");
    QVERIFY(QDir().mkdir(StateFile::fileName));
    // Long enough for two checkpoints, both of which fail because a folder stands in the file's
    // place.
    polls(Account::checkpointSeconds * 2, true);
    QVERIFY(m_platform->m_messages.isEmpty());
    // The saves of a lost connection still tell.
    polls(1, false);
    QCOMPARE(m_platform->m_messages.size(), 1);
}

// An online poll counts the whole seconds passed on the monotonic clock, but at least one and at
// most Account::mostSecondsPerPoll. If the connection may have changed meanwhile, it counts only
// one.
void TestAccount::latePoll_data()
{
    QTest::addColumn<bool>("offlineBefore");
    QTest::addColumn<qint64>("milliseconds");
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<bool>("changed");
    // What the late poll counts.
    QTest::addColumn<int>("counted");
    QTest::newRow("on time, a little late") << false << qint64(1004) << qint64(1) << false << 1;
    QTest::newRow("on time, a little early") << false << qint64(996) << qint64(1) << false << 1;
    // 1999 milliseconds hold one whole second.
    QTest::newRow("late by less than a second") << false << qint64(1999) << qint64(2) << false << 1;
    QTest::newRow("stopped 18 s, the connection unchanged")
        << false << qint64(19000) << qint64(19) << false << 19;
    // With a change heard, nothing shows that the connection lasted through the gap, so the missed
    // seconds are not charged.
    QTest::newRow("stopped 18 s, a route changed meanwhile")
        << false << qint64(19000) << qint64(19) << true << 1;
    // The monotonic clock stands still while the machine sleeps; the wall clock goes on.
    QTest::newRow("after a suspend of an hour") << false << qint64(1000) << qint64(3601) << false << 1;
    QTest::newRow("stopped 10 minutes: no more than the bound")
        << false << qint64(600000) << qint64(600) << false << Account::mostSecondsPerPoll;
    // The time before the poll was at least partly offline, so the gap is not counted, however
    // long.
    QTest::newRow("the first online poll after an offline one")
        << true << qint64(19000) << qint64(19) << false << 1;
}

void TestAccount::latePoll()
{
    QFETCH(bool, offlineBefore);
    QFETCH(qint64, milliseconds);
    QFETCH(qint64, seconds);
    QFETCH(bool, changed);
    QFETCH(int, counted);
    KeptJournal journal;
    m_wired->recorder().setJournal(&journal);
    start(" 5  0  0 \r\n\r\n");
    polls(3, true);
    if (offlineBefore)
        polls(1, false);
    latePoll(milliseconds, seconds, changed);
    // Three seconds came from the polls on time before the late one.
    const qint64 used = 3 + counted;
    QCOMPARE(m_account->state().usedTotalSeconds(), used);
    QCOMPARE(m_account->state().cardTotalSeconds(), 5 * 3600 - used);
    // The polls after it are on time again.
    polls(2, true);
    QCOMPARE(m_account->state().usedTotalSeconds(), used + 2);
    polls(1, false);
    qint64 recorded = 0;
    // Summed over all stretches, because a drop in between splits the connection in two. The
    // journal must hold exactly the seconds the card lost.
    for (const Stretch& stretch : journal.stretches())
        recorded += stretch.seconds;
    QCOMPARE(recorded, used + 2);
}

// Five seconds are counted by 23:59:55. Of the 15 that follow, four end before midnight and eleven
// from midnight on, which gives 5 + 4 = 9 for the 22nd and 11 for the 23rd.
void TestAccount::latePollAcrossMidnight()
{
    KeptJournal journal;
    m_wired->recorder().setJournal(&journal);
    m_platform->m_now = QDateTime(QDate(2026, 12, 22), QTime(23, 59, 50));
    start(" 1  0  0 \r\n\r\n");
    polls(5, true);
    // Stopped from 23:59:55 to 00:00:10: the seconds that end before midnight are the old day's.
    latePoll(15000, 15);
    QCOMPARE(m_account->state().history, QStringLiteral("22.12.26- 0:00:09|"));
    QCOMPARE(m_platform->caption(), QStringLiteral(" 0:00:11 Остаток: 0:59:40"));
    polls(1, false);
    QCOMPARE(journal.days(), (QMap<QDate, qint32> {{QDate(2026, 12, 22), 9}, {QDate(2026, 12, 23), 11}}));
}

void TestAccount::latePollEmptiesTheCardAtZero()
{
    start(" 0  0  5 \r\n\r\n");
    polls(2, true);
    // Nineteen seconds have passed but only three are left on the card; counting stops at zero
    // instead of going below it.
    latePoll(19000, 19);
    QCOMPARE(m_platform->caption(), QStringLiteral(" 0:00:05 Остаток: 0:00:00"));
    QCOMPARE(m_account->state().cardTotalSeconds(), 0);
    // The card ends at the next poll, as it does when the polls come on time.
    QVERIFY(m_platform->m_messages.isEmpty());
    polls(1, true);
    QCOMPARE(m_platform->m_messages.size(), 1);
    QCOMPARE(m_platform->m_messages.at(0).text, QStringLiteral("Время на карточке истекло."));
    QCOMPARE(fileBytes(), QByteArray(" 0  0  0 \r\n22.12.26- 0:00:05|\r\n"));
}

void TestAccount::latePollSavesTheCheckpoint()
{
    start(" 5  0  0 \r\n\r\n");
    polls(50, true);
    QVERIFY(!QFile::exists(StateFile::fileName));
    // 50 + 19 = 69 seconds pass the mark of 60 within one poll. The file is written with all 69
    // counted, so it shows 0:01:09 and not 0:01:00.
    latePoll(19000, 19);
    QCOMPARE(fileBytes(), QByteArray(" 4  58  51 \r\n22.12.26- 0:01:09|\r\n"));
    QVERIFY(QFile::remove(StateFile::fileName));
    // The next checkpoint is a minute of counted seconds after that one.
    polls(59, true);
    QVERIFY(!QFile::exists(StateFile::fileName));
    polls(1, true);
    QCOMPARE(fileBytes(), QByteArray(" 4  57  51 \r\n22.12.26- 0:02:09|\r\n"));
}

void TestAccount::latePollsKeepWhatTheyLeaveOver()
{
    KeptJournal journal;
    m_wired->recorder().setJournal(&journal);
    start(" 5  0  0 \r\n\r\n");
    polls(3, true);
    // Ten stalls of a second and a half, each a tick 2.5 s after the last and the next one on time: 35 s.
    for (int stall = 0; stall < 10; ++stall) {
        // 2500 ms count as two seconds and leave 500 ms over; after the next stall the two halves
        // make another second. Each pair of stalls, with its polls on time, gives 2 + 1 + 3 + 1 =
        // 7 seconds, five pairs 35.
        latePoll(2500, 2);
        polls(1, true);
    }
    // A tick 1 ms after the last counts its one second and takes nothing from the next stall.
    latePoll(1, 0);
    latePoll(2500, 3);
    QCOMPARE(m_account->state().usedTotalSeconds(), 3 + 35 + 1 + 2);
    QCOMPARE(m_account->state().cardTotalSeconds(), 5 * 3600 - (3 + 35 + 1 + 2));
    polls(1, false);
    qint64 recorded = 0;
    for (const Stretch& stretch : journal.stretches())
        recorded += stretch.seconds;
    QCOMPARE(recorded, 3 + 35 + 1 + 2);
}

// A notice is shown for the first failed checkpoint and not for those that follow; only a
// successful save lets the next failure be told.
void TestAccount::failedCheckpointIsToldOnce()
{
    start(" 5  0  0 \r\n\r\n");
    QVERIFY(QDir().mkdir(StateFile::fileName));
    polls(Account::checkpointSeconds * 3, true);
    const QStringList failures = m_platform->m_notices.filter(QStringLiteral("не может сохранить"));
    QCOMPARE(failures.size(), 1);
    QVERIFY(failures.at(0).contains(QStringLiteral("/home/user/Quellora.ini")));
    // Once a save goes through, the next failure is told again.
    QVERIFY(QDir().rmdir(StateFile::fileName));
    // This checkpoint succeeds and writes a real file, which must be removed before a folder can
    // take its place again.
    polls(Account::checkpointSeconds, true);
    QVERIFY(QFile::remove(StateFile::fileName));
    QVERIFY(QDir().mkdir(StateFile::fileName));
    polls(Account::checkpointSeconds, true);
    QCOMPARE(m_platform->m_notices.filter(QStringLiteral("не может сохранить")).size(), 2);
}

void TestAccount::stretchesOnline()
{
    KeptJournal journal;
    m_wired->recorder().setJournal(&journal);
    start(" 1  0  0 \r\n\r\n");
    // A stretch starts one second before its first online poll, which is the clock as it stands
    // here.
    const QDateTime began = m_platform->m_now;
    polls(5, true);
    polls(2, false);
    // Changed while offline, so the second stretch starts on the new interface and the first keeps
    // its own.
    m_platform->m_interface = "wwan0";
    polls(3, true);
    m_account->save();
    const QList<Stretch> stretches = journal.stretches();
    QCOMPARE(stretches.size(), 2);
    QCOMPARE(stretches.at(0).seconds, 5);
    QCOMPARE(stretches.at(0).start, began);
    QCOMPARE(stretches.at(0).end, began.addSecs(5));
    QCOMPARE(stretches.at(0).interface, QByteArray("ppp0"));
    QCOMPARE(stretches.at(1).seconds, 3);
    // Five online and two offline seconds have passed since the beginning.
    QCOMPARE(stretches.at(1).start, began.addSecs(7));
    QCOMPARE(stretches.at(1).interface, QByteArray("wwan0"));
    // Both stretches were counted on the same card and carry the same key.
    QCOMPARE(stretches.at(0).card, stretches.at(1).card);
    QCOMPARE(journal.days().value(QDate(2026, 12, 22)), 8);
    // A new card starts a stretch of its own under its own key.
    m_account->newCard(2, 0, 0);
    polls(2, true);
    m_account->save();
    QCOMPARE(journal.stretches().size(), 3);
    QVERIFY(journal.stretches().at(2).card != stretches.at(0).card);
}

void TestAccount::historyIsTakenIntoAnEmptyJournal()
{
    KeptJournal journal;
    m_wired->recorder().setJournal(&journal);
    start(" 1  0  0 \r\n20.12.26- 1:02:03|21.12.26- 12:00:00|22.12.26- 0:00:09|\r\n");
    // Opened at its first write, which the window does not wait for.
    QVERIFY(journal.m_imported.isEmpty());
    // Four seconds of the 22nd come on top of the nine the file already had for that day.
    polls(4, true);
    m_account->save();
    // The days as the state file had them at start; the seconds counted since are the stretch's.
    QCOMPARE(journal.m_imported,
             (QMap<QDate, qint32> {
                 {QDate(2026, 12, 20), 3723}, {QDate(2026, 12, 21), 43200}, {QDate(2026, 12, 22), 9}}));
    QCOMPARE(journal.days().value(QDate(2026, 12, 22)), 13);
    // Once the journal has days, a start takes nothing in again.
    restart();
    // restart() builds a new session with a recorder of its own, so the same journal must be
    // handed over again.
    m_wired->recorder().setJournal(&journal);
    // The 19th is in neither the imported days nor the stretches, so it would be seen at once if
    // it were taken in.
    start(" 1  0  0 \r\n19.12.26- 1:02:03|\r\n");
    m_account->save();
    QVERIFY(!journal.m_imported.contains(QDate(2026, 12, 19)));
}

void TestAccount::midnightSplitsTheStretch()
{
    KeptJournal journal;
    m_wired->recorder().setJournal(&journal);
    m_platform->m_now = QDateTime(QDate(2026, 12, 22), QTime(23, 59, 55));
    start(" 1  0  0 \r\n\r\n");
    // Four seconds before midnight and eight from it on, in one connection.
    polls(12, true);
    polls(1, false);
    const QList<Stretch> stretches = journal.stretches();
    QCOMPARE(stretches.size(), 2);
    QCOMPARE(stretches.at(0).day, QDate(2026, 12, 22));
    QCOMPARE(stretches.at(0).seconds, 4);
    QCOMPARE(stretches.at(1).day, QDate(2026, 12, 23));
    QCOMPARE(stretches.at(1).seconds, 8);
    // The second that ends at midnight is the new day's, as it is on the card.
    QCOMPARE(stretches.at(0).end, QDateTime(QDate(2026, 12, 22), QTime(23, 59, 59)));
    QCOMPARE(stretches.at(1).start, QDateTime(QDate(2026, 12, 22), QTime(23, 59, 59)));
    QCOMPARE(journal.days(), (QMap<QDate, qint32> {{QDate(2026, 12, 22), 4}, {QDate(2026, 12, 23), 8}}));
}

void TestAccount::clockSetBackStartsAStretch_data()
{
    QTest::addColumn<qint64>("step");
    QTest::newRow("an hour back, within the day") << qint64(-3600);
    QTest::newRow("into the day before") << qint64(-86400);
}

void TestAccount::clockSetBackStartsAStretch()
{
    QFETCH(qint64, step);
    KeptJournal journal;
    m_wired->recorder().setJournal(&journal);
    m_platform->m_now = QDateTime(QDate(2026, 12, 22), QTime(12, 0));
    start(" 1  0  0 \r\n\r\n");
    polls(5, true);
    // The wall clock jumps back while the monotonic one goes on. Had the stretch gone on, its end
    // would lie before its start or too close to it for its seconds.
    m_platform->m_now = m_platform->m_now.addSecs(step);
    polls(4, true);
    polls(1, false);
    // Each stretch ends after it starts, as long after as it has seconds: the seconds after the step
    // are a stretch of their own.
    const QList<Stretch> stretches = journal.stretches();
    QCOMPARE(stretches.size(), 2);
    // No second may be lost or counted twice at the step; which stretch takes the second in
    // between is not fixed here.
    QCOMPARE(stretches.at(0).seconds + stretches.at(1).seconds, 9);
    for (const Stretch& stretch : stretches)
        QCOMPARE(stretch.start.secsTo(stretch.end), qint64(stretch.seconds));
}

void TestAccount::refusingJournalNeverStopsCounting()
{
    KeptJournal journal;
    journal.m_refuse = true;
    m_wired->recorder().setJournal(&journal);
    start(" 1  0  0 \r\n\r\n");
    // Two checkpoints pass while the journal refuses. The card is counted and saved to the state
    // file regardless.
    polls(Account::checkpointSeconds * 2, true);
    polls(1, false);
    QCOMPARE(m_platform->caption(), QStringLiteral(" 0:02:00 Остаток: 0:58:00"));
    // The state file has the card; the journal's trouble is told once.
    QVERIFY(fileBytes().startsWith(" 0  58  0 \r\n"));
    QCOMPARE(m_platform->m_notices.filter(QStringLiteral("Журнал")).size(), 1);
    journal.m_refuse = false;
    polls(3, true);
    m_account->save();
    // What the journal refused was kept and goes in with the next write.
    QCOMPARE(journal.stretches().size(), 2);
    QCOMPARE(journal.stretches().at(0).seconds, 120);
    QCOMPARE(journal.stretches().at(1).seconds, 3);
    QCOMPARE(journal.days().value(QDate(2026, 12, 22)), 123);
}

// The program's last write may come after the display has gone: it tells nothing, not even that a damaged
// journal was set aside and begun anew (the damaged file stays beside it under its own name).
void TestAccount::endTellsNothing()
{
    KeptJournal journal;
    // Refuses until someone waits for it. The stretch can therefore only go in if writeBeforeEnd()
    // gives the journal some time through waitUntilReady().
    journal.m_refuse = true;
    journal.m_notice = QStringLiteral("повреждённый журнал отложен");
    m_wired->recorder().setJournal(&journal);
    start(" 1  0  0 \r\n\r\n");
    polls(4, true);
    m_wired->recorder().writeBeforeEnd();
    QCOMPARE(journal.stretches().size(), 1);
    QCOMPARE(journal.stretches().at(0).seconds, 4);
    QCOMPARE(m_platform->m_notices, QStringList());
    QCOMPARE(journal.m_notice, QStringLiteral("повреждённый журнал отложен"));
}

// The Russian noun and verb follow the number: 1 and 21 take the singular, 2 and 22 a second form,
// 5 and 10 a third, and 11 goes with the third although it ends in 1.
void TestAccount::warningSummary_data()
{
    QTest::addColumn<qint32>("seconds");
    QTest::addColumn<QString>("summary");
    QTest::newRow("1 hour") << 3600 << QStringLiteral("Остался 1 час");
    QTest::newRow("2 hours") << 7200 << QStringLiteral("Осталось 2 часа");
    QTest::newRow("5 hours") << 18000 << QStringLiteral("Осталось 5 часов");
    QTest::newRow("21 hours") << 75600 << QStringLiteral("Остался 21 час");
    QTest::newRow("10 minutes") << 600 << QStringLiteral("Осталось 10 минут");
    QTest::newRow("1 minute") << 60 << QStringLiteral("Осталась 1 минута");
    QTest::newRow("11 minutes") << 660 << QStringLiteral("Осталось 11 минут");
    QTest::newRow("22 minutes") << 1320 << QStringLiteral("Осталось 22 минуты");
    QTest::newRow("30 seconds") << 30 << QStringLiteral("Осталось 30 секунд");
    // 5400 seconds are no whole number of hours, so they are told in minutes.
    QTest::newRow("90 minutes") << 5400 << QStringLiteral("Осталось 90 минут");
    // 3725 seconds are neither whole hours nor whole minutes, so the time is written out: 3600 +
    // 120 + 5 is 1:02:05.
    QTest::newRow("no whole unit") << 3725 << QStringLiteral("Осталось 1:02:05");
}

void TestAccount::warningSummary()
{
    QFETCH(qint32, seconds);
    QTEST(Notices::warningSummary(seconds), "summary");
}

void TestAccount::warnsOnceAtEachLevel_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("polls");
    QTest::addColumn<QStringList>("notices");
    // Those that stay until clicked: the last level before the end, and the end.
    QTest::addColumn<QStringList>("critical");
    // After three polls the card stands at 0:10:00 and the level is told; the seven polls after
    // it, still below the level, tell nothing more.
    QTest::newRow("10 minutes on a card of 0:10:03")
        << QByteArray(" 0  10  3 \r\n\r\n") << 10
        << QStringList {QStringLiteral("Осталось 10 минут|На карте осталось 0:10:00.")} << QStringList();
    // A card that never had as much time as a level does not tell that level.
    QTest::newRow("a card below the higher levels")
        << QByteArray(" 0  1  2 \r\n\r\n") << 5
        << QStringList {QStringLiteral("Осталась 1 минута|На карте осталось 0:01:00.")}
        << QStringList {QStringLiteral("Осталась 1 минута")};
    // Two seconds counted, and the third poll finds the card empty and stops the timer.
    QTest::newRow("card runs out") << QByteArray(" 0  0  2 \r\n\r\n") << 3
                                   << QStringList {QStringLiteral(
                                          "Время на карточке истекло.|На карте не осталось "
                                          "времени. Введите новую карту: Меню → Новая карта.")}
                                   << QStringList {QStringLiteral("Время на карточке истекло.")};
    // The card goes from 5:00:00 to 4:59:30 without coming down to a level from above.
    QTest::newRow("no level passed") << QByteArray(" 5  0  0 \r\n\r\n") << 30 << QStringList()
                                     << QStringList();
}

void TestAccount::warnsOnceAtEachLevel()
{
    QFETCH(QByteArray, file);
    QFETCH(int, polls);
    start(file);
    // The local variable polls hides the member function of that name, hence the qualified call.
    TestAccount::polls(polls, true);
    QTEST(m_platform->m_notices, "notices");
    QTEST(m_platform->m_critical, "critical");
    // Offline nothing passes.
    TestAccount::polls(5, false);
    QTEST(m_platform->m_notices, "notices");
}

// The second run loads the same 0:10:02 and passes ten minutes again, yet stays silent. What was
// told therefore has to be remembered outside the account object and the state file.
void TestAccount::warningsOutliveARestart()
{
    start(" 0  10  2 \r\n\r\n");
    polls(2, true);
    QCOMPARE(m_platform->m_notices.size(), 1);
    // Killed before the state file kept those seconds: the next run starts above the level again.
    restart();
    start(" 0  10  2 \r\n\r\n");
    polls(5, true);
    QCOMPARE(m_platform->m_notices.size(), 1);
    // With the notifications turned off nothing is told.
    m_account->preferences().notificationsEnabled = false;
    // 597 seconds are left, so these polls pass the one-minute level and the end of the card, and
    // neither may add a notice.
    polls(600, true);
    QCOMPARE(m_platform->m_notices.size(), 1);
}

void TestAccount::newCardRearmsTheWarnings()
{
    start(" 0  10  2 \r\n\r\n");
    polls(2, true);
    // The new card starts at 1:00:02 and comes down to the one-hour level, which the first card,
    // with 0:10:02, never had.
    m_account->newCard(1, 0, 2);
    polls(2, true);
    QCOMPARE(m_platform->m_notices,
             (QStringList {QStringLiteral("Осталось 10 минут|На карте осталось 0:10:00."),
                           QStringLiteral("Остался 1 час|На карте осталось 1:00:00.")}));
}

void TestAccount::newCard_data()
{
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("m");
    QTest::addColumn<int>("s");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("restPrefix");
    QTest::addColumn<QString>("afterTick");
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("5:30:00") << 5 << 30 << 0 << QStringLiteral(" 0:00:00 Остаток: 5:30:00")
                             << QStringLiteral(" Остаток: 5:30")
                             << QStringLiteral(" 0:00:01 Остаток: 5:29:59")
                             << QByteArray::fromHex("20352020333020203020"
                                                    "0D0A0D0A");
    QTest::newRow("120:05:09") << 120 << 5 << 9 << QStringLiteral(" 0:00:00 Остаток: 120:05:09")
                               << QStringLiteral(" Остаток: 120:05")
                               << QStringLiteral(" 0:00:01 Остаток: 120:05:08")
                               << QByteArray(" 120  5  9 \r\n\r\n");
    QTest::newRow("0:00:45") << 0 << 0 << 45 << QStringLiteral(" 0:00:00 Остаток: 0:00:45")
                             << QStringLiteral(" Остаток: 0:00")
                             << QStringLiteral(" 0:00:01 Остаток: 0:00:44")
                             << QByteArray(" 0  0  45 \r\n\r\n");
    // 32767 is the largest number of hours the signed 16-bit parameter of newCard() can hold.
    QTest::newRow("32767 hours") << 32767 << 59 << 59 << QStringLiteral(" 0:00:00 Остаток: 32767:59:59")
                                 << QStringLiteral(" Остаток: 32767:59")
                                 << QStringLiteral(" 0:00:01 Остаток: 32767:59:58")
                                 << QByteArray(" 32767  59  59 \r\n\r\n");
}

void TestAccount::newCard()
{
    QFETCH(int, h);
    QFETCH(int, m);
    QFETCH(int, s);
    // An old card that ran out after hours of use, with a history.
    start(" 0  0  1 \r\n21.12.26- 0:10:00|22.12.26- 3:59:59|\r\n");
    // The first poll counts the last second, the second ends the card, and the third changes
    // nothing more.
    polls(3, true);
    QVERIFY(!m_platform->isTimerEnabled());
    m_account->newCard(qint16(h), quint8(m), quint8(s));
    const AccountState& state = m_account->state();
    QTEST(m_platform->caption(), "caption");
    QCOMPARE(state.startCaption, m_platform->caption());
    QCOMPARE(state.usedPrefix, QStringLiteral(" 0:00:"));
    QTEST(state.restPrefix, "restPrefix");
    QCOMPARE(m_platform->m_list, QStringList {TextRules::newCardHeaderRow});
    QCOMPARE(TextRules::newCardHeaderRow.size(), 22);
    QVERIFY(state.history.isEmpty());
    // The old card's end had stopped the timer; the new card must start it again.
    QVERIFY(m_platform->isTimerEnabled());
    // newCard() saves by itself. History and used time are empty, so the line for the day rows is
    // blank.
    QTEST(fileBytes(), "file");
    polls(1, true);
    QTEST(m_platform->caption(), "afterTick");
}

// The time left on the old card is dropped, not added: after one second the caption shows 0:59:59,
// not a second less than the sum of both.
void TestAccount::newCardReplacesTheCard()
{
    start(" 5  0  0 \r\n\r\n");
    polls(3, true);
    m_account->newCard(1, 0, 0);
    polls(1, true);
    QCOMPARE(m_platform->caption(), QStringLiteral(" 0:00:01 Остаток: 0:59:59"));
}

void TestAccount::newCardOnReadOnlyFileKeepsCounting()
{
    start(" 5  0  0 \r\n\r\n");
    QVERIFY(QDir().mkdir(StateFile::fileName));
    int ticksUnderMessage = 0;
    m_platform->m_whileOpen = [&](const ScriptedPlatform::Message&) {
        // The failed save opens its message only after the new card is in force, so these two
        // seconds come off the new hour.
        polls(2, true);
        ticksUnderMessage = 2;
    };
    m_account->newCard(1, 0, 0);
    QCOMPARE(m_platform->m_messages.size(), 1);
    QCOMPARE(ticksUnderMessage, 2);
    QCOMPARE(m_platform->caption(), QStringLiteral(" 0:00:02 Остаток: 0:59:58"));
}

// Fields that are negative or out of range are spent by their sum: 400 - 300 = 100 seconds, 6000 -
// 3600 = 2400, and 75 minutes are 4500.
void TestAccount::hostileCardsEnd_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("seconds");
    QTest::newRow("negative minutes") << QByteArray(" 0 -5  400 \r\n\r\n") << 100;
    QTest::newRow("negative hours, many minutes") << QByteArray("-1  100  0 \r\n\r\n") << 2400;
    QTest::newRow("minutes above 59") << QByteArray(" 0  75  0 \r\n\r\n") << 4500;
    QTest::newRow("seconds above 59") << QByteArray(" 0  0  99 \r\n\r\n") << 99;
    // The step turns the negative seconds into 59 at once: such a card lasts longer, but it ends.
    QTest::newRow("negative seconds") << QByteArray(" 0  1 -30 \r\n\r\n") << 60;
}

void TestAccount::hostileCardsEnd()
{
    QFETCH(QByteArray, file);
    QFETCH(int, seconds);
    start(file);
    int polled = 0;
    m_platform->m_connected = true;
    // The bound keeps a card that never ends from hanging the test. The clocks stand still here,
    // and a poll without any time passed still counts one second.
    while (m_platform->isTimerEnabled() && polled < 100000) {
        m_account->poll();
        ++polled;
    }
    QVERIFY(!m_platform->isTimerEnabled());
    // The last poll finds the card used up and counts nothing.
    QCOMPARE(polled - 1, seconds);
    QCOMPARE(m_platform->m_messages.size(), 1);
}

void TestAccount::statusCheck()
{
    start();
    // The match heeds upper and lower case: none of these three spellings marks the page as done.
    m_account->pageStatusText(QStringLiteral("Google GOOGLE gooGle"));
    QCOMPARE(m_account->state().pageDone, false);
    m_account->pageStatusText(QStringLiteral("http://ajax.googleapis.com/x.js"));
    QCOMPARE(m_account->state().pageDone, true);
    // Once set, the flag stays set; a later status text does not clear it.
    m_account->pageStatusText(QString());
    QCOMPARE(m_account->state().pageDone, true);
}

// Makes a main() with a QCoreApplication, so the tests run without a display. The moc file is
// included below because a class with Q_OBJECT is declared in this source file rather than in a
// header.
QTEST_GUILESS_MAIN(TestAccount)
#include "tst_account.moc"
