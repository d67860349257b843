/*
 * Plays scripted seconds, bytes and user actions through a whole AccountSession and checks what
 * becomes of the traffic package kept beside the card's time. A test writes the state file into a
 * fresh folder, starts a session, plays words such as "s" or "b1000/0" through run(), then
 * compares the state, caption, notices, journal rows and the package's file. Online seconds come
 * from poll(), which moves the scripted clock, while bytes travel as running totals queued in
 * CountedLink until a poll takes them. The hand edit tests also change the real file and wait in
 * the event loop for the session's watch to tell of it. Files have to be in place before
 * startSession(), and the session has to go before the platform, link and journal it was given.
 */
#include "CountedLinkReading.h"
#include "PackageTerms.h"
#include "ScriptedPlatform.h"
#include "StateFileBytes.h"
#include "TempWorkDir.h"
#include "core/AccountSession.h"
#include "core/ByteSize.h"
#include "core/Journal.h"
#include "core/PackageFile.h"
#include "core/PackageFileWatch.h"
#include "core/Preferences.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <sys/stat.h>

using namespace PackageTerms;

// Lets the enum travel in a QVariant, as the "end" column of steps_data() and its QFETCH need. It
// specialises a Qt template, so it stands at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(Package::End)

namespace {

// The counted link's counters as the kernel keeps them: what a test moves is added to them, and each
// poll hands over the counters as they stand.
class CountedLink : public TrafficProbe
{
public:
    // Hands over the queue and empties it in one go, so a reading reaches one poll alone. A poll
    // with nothing queued gets an empty list, which is how a second without news from the link
    // looks here.
    QList<LinkSample> linkSamples(bool) override { return std::exchange(m_queued, {}); }
    // Takes a snapshot of the totals as they are now, not of what was added. After "b1000/0" from
    // the starting figures the reading says 1,001,000 received and 1,000,000 sent, and the session
    // has to find the 1000 as the difference from the reading before.
    void queue() { m_queued.append(countedLinkReading(3, "ppp0", m_received, m_sent)); }
    // The totals start well above zero, like those of a link already in use. If the first reading
    // of a connection were counted as traffic instead of taken as the base, the rows' volumes
    // would come out 2,000,000 bytes short.
    quint64 m_received = 1'000'000;
    quint64 m_sent = 1'000'000;
    QList<LinkSample> m_queued;
};

// Keeps the corrections and the package's events it is given.
class PackageJournal : public Journal
{
public:
    // From here on the answers are those of an open journal with nothing in it: writes are
    // accepted and dropped, reads are empty. Only the two record methods with a body of their own
    // keep what they get.
    bool record(Stretch&) override { return true; }
    bool importHistory(const QMap<QDate, qint32>&, const QString&) override { return true; }
    QString problem() const override { return QString(); }
    QString takeNotice() override { return QString(); }
    void waitUntilReady(int) override { }
    QList<Stretch> stretches() override { return {}; }
    QList<Stretch> stretches(qint64, qint64) override { return {}; }
    qint64 stretchCount() override { return 0; }
    QMap<QDate, qint32> daysFrom(const QDate&) override { return {}; }
    QMap<QDate, QString> dayCardsFrom(const QDate&) override { return {}; }
    QMap<QDate, qint32> chargedDaysFrom(const QDate&) override { return {}; }
    Days allDaysFrom(const QDate&) override { return {}; }
    QList<InterfaceBytes> interfaceBytes(const QDate&, const QDate&) override { return {}; }
    // Kept in the order of arrival, since journalRows() checks rows by position. Returning true
    // tells the caller that the row was stored.
    bool recordCorrection(const BalanceCorrection& correction) override
    {
        m_corrections.append(correction);
        return true;
    }
    QList<BalanceCorrection> corrections() override { return m_corrections; }
    bool recordPackageEvent(const PackageEvent& event) override
    {
        m_events.append(event);
        return true;
    }
    bool isOpen() override { return true; }
    quint64 revision() const override { return 0; }
    quint64 openings() const override { return 0; }

    QList<BalanceCorrection> m_corrections;
    QList<PackageEvent> m_events;
};

} // namespace

// The package beside the card through the whole session: set, counted from the bytes and the clock,
// ended, told, kept across restarts, corrected and carried over to a new card, on the scripted platform.
class TestAccountPackage : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each data row, not only each test function,
    // so rows share no folder, platform or session.
    void init();
    void cleanup();
    void steps_data();
    void steps();
    void journalRows();
    void noPackageLeavesTheCardAsItWas();
    void handEdits_data();
    void handEdits();
    void handEditRacingTheSaves();
    void menuTakesOverAnUnreadableFile();

private:
    void startSession();
    void run(const QStringList& steps, const Package& package);
    void poll(bool connected);
    QStringList packageNotices() const;

    std::unique_ptr<TempWorkDir> m_dir;
    std::unique_ptr<ScriptedPlatform> m_platform;
    // Holds the addresses of m_link and m_journal, which are declared later and would be destroyed
    // earlier than this member. cleanup() therefore resets it by hand while both still stand.
    std::unique_ptr<AccountSession> m_session;
    CountedLink m_link;
    PackageJournal m_journal;
    // Whether the link's counters were handed over since the connection came.
    bool m_streaming = false;
};

// Starts no session: the tests write the state file, and some the settings, before they call
// startSession(). The one test object serves all rows, so the link's totals and the journal's rows
// have to be put back here, or a row would begin with those of the row before.
void TestAccountPackage::init()
{
    m_dir = std::make_unique<TempWorkDir>();
    m_platform = std::make_unique<ScriptedPlatform>();
    m_platform->m_now = at(10, 12);
    m_link = {};
    m_journal = {};
    m_streaming = false;
}

// The reverse of the order of making: the session refers to the platform, so it goes first, and
// the folder goes last, when nobody is left who may still use files in it.
void TestAccountPackage::cleanup()
{
    m_session.reset();
    m_platform.reset();
    m_dir.reset();
}

// Also serves as the program's restart, in the same folder and on the same platform, so notices
// told before it stay in the list. The probe and the journal are given before start(), because a
// start alone can already end a package whose date has passed.
void TestAccountPackage::startSession()
{
    // Where an old session is still held, it is destroyed by this assignment, after the new one is
    // built but before start() runs. Callers close the old one first, so its last save is on disk
    // by then.
    m_session = std::make_unique<AccountSession>(*m_platform);
    m_session->account().setTrafficProbe(&m_link);
    m_session->recorder().setJournal(&m_journal);
    // The new session has no earlier reading to measure from, so its first online poll has to be
    // handed the totals again.
    m_streaming = false;
    // A failed QVERIFY leaves only this function. Callers that go on to use the session ask
    // QTest::currentTestFailed() afterwards.
    QVERIFY(m_session->start());
}

// One second of the program's life. Both clocks move before the timer is asked, so time goes on
// after counting has stopped: with the volume gone, "s5" passes five seconds and counts none.
void TestAccountPackage::poll(bool connected)
{
    m_platform->m_now = m_platform->m_now.addSecs(1);
    m_platform->m_monotonic += 1000;
    // The timer's polls alone: a stopped timer polls no more.
    if (!m_platform->m_timerEnabled)
        return;
    m_platform->m_connected = connected;
    // The first online poll after a start or a loss brings the totals as they stand, as the base
    // for what follows. Later polls bring a reading only where a "b" step queued one. In "s off s
    // b1/0 s" the second "s" sets the new base and the last one counts the single byte.
    if (connected && !m_streaming)
        m_link.queue();
    // Set from offline polls too, which is what makes the next online poll count as a new
    // connection.
    m_streaming = connected;
    m_session->account().poll();
}

// Gives summaries in the order told, over all sessions of the row. The card's own end is let
// through so that a row can show it was not told, as where the card and the volume go at the same
// second.
QStringList TestAccountPackage::packageNotices() const
{
    QStringList told;
    for (const Notice& notice : std::as_const(m_platform->m_noticesTold)) {
        if (notice.kind == Notice::Kind::PackageEnded || notice.kind == Notice::Kind::PackageWarning
            || notice.kind == Notice::Kind::CardOut)
            told.append(notice.summary);
    }
    return told;
}

// set: the row's package through the session; sN: N polls online (s: one); off: a poll offline;
// +N: N seconds pass unpolled; bR/S: bytes received and sent before the next poll; quit and start: the
// program ends and starts again; cardN with y or n: a new card of N seconds, the answer to the package's
// question; corrN: the volume left set to N bytes; timeN: the card's time left set to N seconds.
void TestAccountPackage::run(const QStringList& steps, const Package& package)
{
    // The order of the branches matters: "set" and "start" also begin with "s" and have to be
    // matched whole before the prefix. Taken as polls, "start" would give the count of "tart",
    // which is 0, and the step would pass without doing anything.
    for (const QString& step : steps) {
        if (step == QLatin1String("set")) {
            m_session->setPackage(package);
        } else if (step == QLatin1String("off")) {
            poll(false);
        } else if (step == QLatin1String("start")) {
            startSession();
            // The failure inside startSession() returned only from there, so without this check
            // the next step would run on a session that did not start.
            if (QTest::currentTestFailed())
                return;
        } else if (step.startsWith(QLatin1Char('s'))) {
            const int count = step.size() > 1 ? step.mid(1).toInt() : 1;
            for (int i = 0; i < count; ++i)
                poll(true);
        } else if (step.startsWith(QLatin1Char('+'))) {
            // Moves the time of day only, not the monotonic clock, and polls nothing. After "quit"
            // it is time away from the program; while online, as in "s +86400 s", it is a clock
            // that was stepped.
            m_platform->m_now = m_platform->m_now.addSecs(step.mid(1).toInt());
        } else if (step.startsWith(QLatin1Char('b'))) {
            // Adds to the totals and queues the reading, but no second passes: the bytes are
            // counted by the next poll that runs. "b1000000/500000" followed by "s" takes
            // 1,500,000 off a package that counts both ways.
            const QStringList parts = step.mid(1).split(QLatin1Char('/'));
            m_link.m_received += parts.at(0).toULongLong();
            m_link.m_sent += parts.at(1).toULongLong();
            m_link.queue();
        } else if (step == QLatin1String("quit")) {
            // close() comes first, as at the program's own end, and then the object goes. The
            // platform, the folder and the link's totals stay for a later "start".
            m_session->close();
            m_session.reset();
        } else if (step.startsWith(QLatin1String("card"))) {
            QString figure = step.mid(4);
            // The answer is queued before newCard(), which asks its question during the call. The
            // letter then has to be cut off, since toInt() of "600y" is 0. "card600" without a
            // letter queues no answer, for the case where nothing should be asked.
            if (figure.endsWith(QLatin1Char('y')) || figure.endsWith(QLatin1Char('n'))) {
                m_platform->m_answers.append(figure.endsWith(QLatin1Char('y')) ? AccountView::Answer::Yes
                                                                               : AccountView::Answer::No);
                figure.chop(1);
            }
            const int seconds = figure.toInt();
            // The call takes hours, minutes and seconds apart: 600 becomes 0, 10 and 0.
            m_session->newCard(qint16(seconds / 3600), quint8(seconds / 60 % 60), quint8(seconds % 60));
        } else if (step.startsWith(QLatin1String("time"))) {
            m_session->account().correctBalance(step.mid(4).toLongLong());
        } else if (step.startsWith(QLatin1String("corr"))) {
            m_session->correctVolumeLeft(step.mid(4).toLongLong());
        } else {
            // An unknown word fails the row, so that a misspelt step can't pass as one that did
            // nothing. QFAIL also returns, leaving the rest unplayed.
            QFAIL(qPrintable(QStringLiteral("no such step: ") + step));
        }
    }
}

void TestAccountPackage::steps_data()
{
    QTest::addColumn<Package>("package");
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QByteArray>("card");
    // The settings file's «package» group.
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("steps");
    // What comes of it: the seconds counted today, the card's time left, the volume left, the end, whether
    // the timer still runs, the package's notices (and the card's end) told, the caption's last part.
    QTest::addColumn<qint64>("used");
    // A new card begins the used seconds again, and so does midnight. "set s b1000000/0 s card600y
    // s b1000000/0 s" has four online polls, yet 2 are used and 598 are left, both counted from
    // the new card.
    QTest::addColumn<qint64>("cardLeft");
    QTest::addColumn<qint64>("volumeLeft");
    QTest::addColumn<Package::End>("end");
    QTest::addColumn<bool>("counting");
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<QString>("captionPart");

    // A decimal megabyte: 5 of them are written to the file as left=5000000, so the byte counts in
    // the steps can be subtracted by eye.
    const qint64 mb = ByteSize::megabyte;
    // Hours, minutes and seconds as the state file holds them, here 3600 seconds, with the line
    // ends the file has.
    const QByteArray hour(" 1  0  0 \r\n\r\n");
    const QString used = QStringLiteral("Трафик пакета израсходован.");
    const QString expired = QStringLiteral("Срок действия пакета истёк.");
    const QString ended = QStringLiteral(" · срок пакета истёк");

    QTest::newRow("volume only: counted, the caption follows it")
        << package(5 * mb) << at(10, 12) << hour << QByteArray() << "set s b1000000/500000 s s2" << qint64(4)
        << qint64(3596) << 5 * mb - 1'500'000 << Package::End::None << true << QStringList() << " · 3,5 МБ";
    // The volume goes to the last byte: 3,000,000 and 1,999,999 leave 1, and the single byte sent
    // takes it at the fifth poll. That second still counts, hence 5 used; the five polls after it
    // find the timer stopped.
    QTest::newRow("volume running out mid-stretch: stops at the second it is gone")
        << package(5 * mb) << at(10, 12) << hour << QByteArray()
        << "set s b3000000/0 s b1999999/0 s s b0/1 s s5" << qint64(5) << qint64(3595) << qint64(0)
        << Package::End::VolumeUsed << false << QStringList {used} << " · 0 КБ";
    // A date without a time holds through the whole of its day. The polls fall on 23:59:58,
    // 23:59:59 and 00:00:00; the third finds the package expired and is not counted, so 2 are
    // used.
    QTest::newRow("date only, online across its end")
        << package(0, QDate(2027, 1, 10)) << at(10, 23, 59, 57) << hour << QByteArray() << "set s5"
        << qint64(2) << qint64(3598) << qint64(0) << Package::End::Expired << false << QStringList {expired}
        << ended;
    QTest::newRow("both, with a time: the time ends it first")
        << package(5 * mb, QDate(2027, 1, 10), QTime(18, 30)) << at(10, 18, 29, 57) << hour << QByteArray()
        << "set s b1000/0 s s s" << qint64(2) << qint64(3598) << 5 * mb - 1000 << Package::End::Expired
        << false << QStringList {expired} << ended;
    QTest::newRow("both, the volume ends it before the date")
        << package(2 * mb, QDate(2027, 1, 20)) << at(10, 12) << hour << QByteArray() << "set s b2000000/0 s"
        << qint64(2) << qint64(3598) << qint64(0) << Package::End::VolumeUsed << false << QStringList {used}
        << " · 0 КБ до 20.01";
    // The date passes at 18:30:00, during the first offline poll. Offline polls end nothing and
    // the timer goes on, so the end is found by the online poll at 18:30:02, which is not counted
    // itself.
    QTest::newRow("the date passing offline: found at the next online second")
        << package(0, QDate(2027, 1, 10), QTime(18, 30)) << at(10, 18, 29, 58) << hour << QByteArray()
        << "set s off off s s" << qint64(1) << qint64(3599) << qint64(0) << Package::End::Expired << false
        << QStringList {expired} << ended;
    // One second is counted at 22:00:01, and 7200 more lead to 00:00:01 of the next day. The used
    // seconds are then 0, while the card keeps the one taken off it. The second start reads the
    // end from the file and tells nothing again.
    QTest::newRow("the date passing while the program is away: told at the next start, once")
        << package(0, QDate(2027, 1, 10)) << at(10, 22) << hour << QByteArray()
        << "set s quit +7200 start quit start" << qint64(0) << qint64(3599) << qint64(0)
        << Package::End::Expired << false << QStringList {expired} << ended;
    // 1000 bytes before the restart and 500 after it leave 4,998,500. The caption cuts this to
    // 4,99 and does not round it up to 5.
    QTest::newRow("a restart before the date: the volume goes on from the file")
        << package(5 * mb, QDate(2027, 1, 12)) << at(10, 12) << hour << QByteArray()
        << "set s b1000/0 s quit +60 start s b500/0 s" << qint64(4) << qint64(3596) << 5 * mb - 1500
        << Package::End::None << true << QStringList() << " · 4,99 МБ до 12.01";
    // The first byte takes a whole unit, and the next 999,999 fill that unit without costing more.
    // One byte further starts the second. After the loss a single byte starts a third, though the
    // second was hardly used, so 3 of 5 are gone.
    QTest::newRow("per started unit of 1 МБ, a new connection a new unit")
        << package(5 * mb) << at(10, 12) << hour << QByteArray("[package]\nunit=1000000\n")
        << "set s b1/0 s b999999/0 s b1/0 s off s b1/0 s" << qint64(6) << qint64(3594) << 2 * mb
        << Package::End::None << true << QStringList() << " · 2 МБ";
    QTest::newRow("downloads only") << package(5 * mb) << at(10, 12) << hour
                                    << QByteArray("[package]\ncounted=received\n")
                                    << "set s b1000000/3000000 s" << qint64(2) << qint64(3598) << 4 * mb
                                    << Package::End::None << true << QStringList() << " · 4 МБ";
    QTest::newRow("without a limit of time: the empty card counts on and loses nothing")
        << package(5 * mb, {}, {}, true) << at(10, 12) << QByteArray(" 0  0  0 \r\n\r\n") << QByteArray()
        << "set s3 b1000000/0 s" << qint64(4) << qint64(0) << 4 * mb << Package::End::None << true
        << QStringList() << " · 4 МБ, время без ограничения";
    // Time without a limit takes nothing off the card, so the 5 seconds are still there when the
    // volume is gone. It is the package that stops the timer here, not the card.
    QTest::newRow("without a limit of time, its volume gone: the empty card ends nothing more")
        << package(1 * mb, {}, {}, true) << at(10, 12) << QByteArray(" 0  0  5 \r\n\r\n") << QByteArray()
        << "set s b1000000/0 s s" << qint64(2) << qint64(5) << qint64(0) << Package::End::VolumeUsed << false
        << QStringList {used} << " · 0 КБ, время без ограничения";
    QTest::newRow("a new card, the package kept")
        << package(5 * mb) << at(10, 12) << hour << QByteArray()
        << "set s b1000000/0 s card600y s b1000000/0 s" << qint64(2) << qint64(598) << 3 * mb
        << Package::End::None << true << QStringList() << " · 3 МБ";
    QTest::newRow("a new card, the package cleared")
        << package(5 * mb) << at(10, 12) << hour << QByteArray()
        << "set s b1000000/0 s card600n s b1000000/0 s" << qint64(2) << qint64(598) << qint64(0)
        << Package::End::None << true << QStringList() << QString();
    // No answer is queued, as an ended package is dropped without a question. The timer, stopped
    // by that end, runs again for the new card, and its two seconds are counted.
    QTest::newRow("a new card after the package's end: it goes, unasked")
        << package(1 * mb) << at(10, 12) << hour << QByteArray() << "set s b1000000/0 s card600 s s"
        << qint64(2) << qint64(598) << qint64(0) << Package::End::None << true << QStringList {used}
        << QString();
    QTest::newRow("the volume corrected after its end: counting goes on")
        << package(1 * mb) << at(10, 12) << hour << QByteArray()
        << "set s b1000000/0 s corr3000000 s b500000/0 s" << qint64(4) << qint64(3596) << qint64(2'500'000)
        << Package::End::None << true << QStringList {used} << " · 2,5 МБ";
    QTest::newRow("the time corrected after the package's end: still stopped")
        << package(1 * mb) << at(10, 12) << hour << QByteArray() << "set s b1000000/0 s time600" << qint64(2)
        << qint64(600) << qint64(0) << Package::End::VolumeUsed << false << QStringList {used} << " · 0 КБ";
    QTest::newRow("the volume corrected to nothing: ended, told once")
        << package(5 * mb) << at(10, 12) << hour << QByteArray() << "set s corr0 s s" << qint64(1)
        << qint64(3599) << qint64(0) << Package::End::VolumeUsed << false << QStringList {used} << " · 0 КБ";
    // 150 goes to 90 and then to 5, each step passing one level, 100 and then 10. The last poll
    // brings no bytes and shows that a level once told stays quiet.
    QTest::newRow("warnings by volume on the way down, each once")
        << package(150 * mb) << at(10, 12) << hour << QByteArray() << "set s b60000000/0 s b85000000/0 s s"
        << qint64(4) << qint64(3596) << 5 * mb << Package::End::None << true
        << QStringList {QStringLiteral("Осталось 100 МБ трафика"), QStringLiteral("Осталось 10 МБ трафика")}
        << " · 5 МБ";
    // The polls before the quit fall on 23:59:59, 00:00:00 and 00:00:01, and the one at midnight
    // belongs to the new day. Two of these and the two after the restart make 4.
    QTest::newRow("without a limit of time, an empty card across midnight and a restart")
        << package(5 * mb, {}, {}, true) << at(10, 23, 59, 58) << QByteArray(" 0  0  0 \r\n\r\n")
        << QByteArray() << "set s3 quit +60 start s b1000000/0 s" << qint64(4) << qint64(0) << 4 * mb
        << Package::End::None << true << QStringList() << " · 4 МБ, время без ограничения";
    QTest::newRow("valid until an hour of today already past: ended as it is set")
        << package(0, QDate(2027, 1, 10), QTime(11, 0)) << at(10, 12) << hour << QByteArray() << "set s s"
        << qint64(0) << qint64(3600) << qint64(0) << Package::End::Expired << false << QStringList {expired}
        << ended;
    QTest::newRow("the clock stepped past the date while online: ended at the next second")
        << package(0, QDate(2027, 1, 10)) << at(10, 12) << hour << QByteArray() << "set s +86400 s s s"
        << qint64(1) << qint64(3599) << qint64(0) << Package::End::Expired << false << QStringList {expired}
        << ended;
    // The second poll takes both the card's last second and the whole volume. Two ends in one
    // second give one notice, and the card's is left out.
    QTest::newRow("the card and the volume gone at the same second: the package told")
        << package(1 * mb) << at(10, 12) << QByteArray(" 0  0  2 \r\n\r\n") << QByteArray()
        << "set s b1000000/0 s s s" << qint64(2) << qint64(0) << qint64(0) << Package::End::VolumeUsed
        << false << QStringList {used} << " · 0 КБ";
    QTest::newRow("set while the card is out: nothing counts, nothing told")
        << package(5 * mb) << at(10, 12) << QByteArray(" 0  0  0 \r\n\r\n") << QByteArray() << "s set s s"
        << qint64(0) << qint64(0) << 5 * mb << Package::End::None << false << QStringList() << " · 5 МБ";
    QTest::newRow("the volume left corrected above the volume: taken as the operator says")
        << package(5 * mb) << at(10, 12) << hour << QByteArray() << "set s corr9000000 s b1000000/0 s"
        << qint64(3) << qint64(3597) << qint64(8000000) << Package::End::None << true << QStringList()
        << " · 8 МБ";
}

void TestAccountPackage::steps()
{
    QFETCH(const Package, package);
    QFETCH(const QDateTime, from);
    QFETCH(const QByteArray, card);
    QFETCH(const QByteArray, settings);
    QFETCH(const QString, steps);
    QFETCH(const qint64, used);
    QFETCH(const qint64, cardLeft);
    QFETCH(const qint64, volumeLeft);
    QFETCH(const Package::End, end);
    QFETCH(const bool, counting);
    QFETCH(const QStringList, told);
    QFETCH(const QString, captionPart);

    // Written before the session exists, because start() reads the card from it. The settings
    // follow for the same reason, and their folder may have to be made first.
    QVERIFY(putFile(card));
    if (!settings.isEmpty()) {
        QVERIFY(QDir().mkpath(QFileInfo(Preferences::filePath()).path()));
        QVERIFY(putFile(settings, Preferences::filePath()));
    }
    m_platform->m_now = from;
    startSession();
    if (QTest::currentTestFailed())
        return;
    run(steps.split(QLatin1Char(' ')), package);

    const AccountState& state = m_session->account().state();
    QCOMPARE(state.usedTotalSeconds(), used);
    QCOMPARE(state.cardTotalSeconds(), cardLeft);
    QCOMPARE(m_session->package().package().volumeLeft, volumeLeft);
    QCOMPARE(m_session->package().package().end, end);
    QCOMPARE(m_platform->m_timerEnabled, counting);
    QCOMPARE(packageNotices(), told);
    const QString caption = m_platform->m_caption;
    // The package's part runs from the first separator to the end of the caption, so a further
    // clause after a comma stays in it. Without a separator there is no package part, and an empty
    // string is compared.
    const qsizetype part = caption.indexOf(QStringLiteral(" · "));
    QCOMPARE(part < 0 ? QString() : caption.mid(part), captionPart);
    // What the run held is what its file holds after the last save: a start now finds the same package.
    const Package held = m_session->package().package();
    m_session->close();
    QCOMPARE(PackageFile::read().package, held);
}

// Set with 2,000,000 bytes and emptied by the second poll, the package leaves two events, Set and
// Ended. The correction to 500,000 afterwards goes to the corrections alone and adds no third
// event.
void TestAccountPackage::journalRows()
{
    QVERIFY(putFile(" 1  0  0 \r\n\r\n"));
    startSession();
    m_session->setPackage(package(2 * ByteSize::megabyte));
    run({QStringLiteral("s"), QStringLiteral("b2000000/0"), QStringLiteral("s"),
         QStringLiteral("corr500000")},
        {});
    m_session->close();
    // The count is checked before the rows are read, since at() beyond the end would stop the
    // program instead of failing the test.
    QCOMPARE(m_journal.m_events.size(), 2);
    QCOMPARE(m_journal.m_events.at(0).kind, PackageEvent::Kind::Set);
    QCOMPARE(m_journal.m_events.at(0).package.volume, 2 * ByteSize::megabyte);
    QCOMPARE(m_journal.m_events.at(1).kind, PackageEvent::Kind::Ended);
    QCOMPARE(m_journal.m_events.at(1).package.end, Package::End::VolumeUsed);
    // Holds because no step after the ending poll moves the clock: "corr" changes the volume only.
    QCOMPARE(m_journal.m_events.at(1).at, m_platform->m_now);
    // The volume's correction beside the time's, told apart by its kind.
    QCOMPARE(m_journal.m_corrections.size(), 1);
    const BalanceCorrection& correction = m_journal.m_corrections.first();
    QCOMPARE(correction.kind, BalanceCorrection::Kind::Volume);
    QCOMPARE(correction.from, qint64(0));
    QCOMPARE(correction.to, qint64(500'000));
    QCOMPARE(correction.package, m_session->package().package().key);
}

void TestAccountPackage::noPackageLeavesTheCardAsItWas()
{
    // The same run with and without the package's machinery cannot be had here; what can is that
    // nothing of it shows: no caption part, no file, every second read only where the card asks.
    QVERIFY(putFile(" 0  0  3 \r\n\r\n"));
    startSession();
    run(QStringLiteral("s5").split(QLatin1Char(' ')), {});
    QCOMPARE(m_platform->m_caption.indexOf(QStringLiteral(" · ")), -1);
    QVERIFY(!QFileInfo::exists(PackageFile::filePath()));
    QCOMPARE(packageNotices(), QStringList {QStringLiteral("Время на карточке истекло.")});
}

void TestAccountPackage::handEdits_data()
{
    QTest::addColumn<QString>("edits");
    // What comes of them: the volume left (-1 for no package), its date, whether the timer runs, the
    // package's rows set in the journal after the menu's own, the times the file was told unreadable, and
    // what the file holds after a later save: "held" (the run's package), "hand" (the hand's last bytes)
    // or "none".
    QTest::addColumn<qint64>("volumeLeft");
    QTest::addColumn<QDate>("until");
    QTest::addColumn<bool>("counting");
    QTest::addColumn<int>("setRows");
    QTest::addColumn<int>("unreadTold");
    QTest::addColumn<QString>("fileAfter");

    // Each row starts from 5 МБ valid until 20.01, 1 МБ of it counted and not saved yet: the file says
    // 5000000 left, the run holds 4000000.
    const QDate until(2027, 1, 20);
    // Here the hand changed "left" itself, so its figure replaces the run's and the 1,000,000
    // unsaved bytes are not taken off again: 3,000,000 less the 500,000 that follow is 2,500,000.
    QTest::newRow("the volume left written by hand: the figure of now, the bytes unsaved in it")
        << "left=3000000 b500000/0 s" << qint64(2'500'000) << until << true << 1 << 0 << "held";
    // The line "left=5000000" is the program's own from before those bytes were counted. As the
    // hand did not change it, the run's 4,000,000 stays, and only the date is taken over.
    QTest::newRow("the date written by hand, the volume left as written: the unsaved bytes kept")
        << "until=2027-01-25" << qint64(4'000'000) << QDate(2027, 1, 25) << true << 1 << 0 << "held";
    QTest::newRow("junk: told once, left on disk through the saves, the package counts on")
        << "junk save half s save" << qint64(4'000'000) << until << true << 0 << 1 << "hand";
    QTest::newRow("half written, then completed: taken once whole")
        << "half left=3000000" << qint64(3'000'000) << until << true << 1 << 1 << "held";
    QTest::newRow("too big: not read, left as it is")
        << "big save" << qint64(4'000'000) << until << true << 0 << 1 << "hand";
    // A removal is also a row of kind Set in the journal, hence 1. The timer goes on, as the card
    // still has time.
    QTest::newRow("deleted: the package removed, as from the menu")
        << "delete save" << qint64(-1) << QDate() << true << 1 << 0 << "none";
    // Two rows, one for the removal and one for the return. The file that comes back says
    // 5,000,000, but the run's 4,000,000 is taken up again, and 500,000 more bytes leave
    // 3,500,000.
    QTest::newRow("moved away and back: the package returns with the run's bytes")
        << "away back b500000/0 s" << qint64(3'500'000) << until << true << 2 << 0 << "held";
    QTest::newRow("replaced by a rename, as editors save")
        << "rename:left=2000000" << qint64(2'000'000) << until << true << 1 << 0 << "held";
    QTest::newRow("edited twice fast: the last edit holds")
        << "fast" << qint64(2'000'000) << until << true << 1 << 0 << "held";
    QTest::newRow("the program's own saves are no edit")
        << "save s save" << qint64(4'000'000) << until << true << 0 << 0 << "held";
    QTest::newRow("written from nothing: its volume whole, no date")
        << "fresh" << qint64(3'000'000) << QDate() << true << 1 << 0 << "held";
    // The first poll uses up the remaining 4,000,000 and stops the timer, so the second counts
    // nothing. The new figure starts counting again and 500,000 bytes come off it.
    QTest::newRow("an ended package's volume left written by hand: counting goes on")
        << "b4000000/0 s s left=2000000 b500000/0 s" << qint64(1'500'000) << until << true << 1 << 0
        << "held";
    QTest::newRow("a date passed written by hand: ended as the menu would, told")
        << "until=2027-01-09 s" << qint64(4'000'000) << QDate(2027, 1, 9) << false << 1 << 0 << "held";
    QTest::newRow("the key written by hand, another package's: the program's own line, nothing changes")
        << "key=1767225600000 b500000/0 s" << qint64(3'500'000) << until << true << 0 << 0 << "held";
    QTest::newRow("the volume written by hand, the volume left as written: the unsaved bytes kept")
        << "volume=6000000" << qint64(4'000'000) << until << true << 1 << 0 << "held";
    QTest::newRow("a save before the watch tells of the edit: the edit not written over")
        << "put:left=3000000 save b500000/0 s" << qint64(2'500'000) << until << true << 1 << 0 << "held";
    QTest::newRow("lines ended as on another system: read as they are")
        << "crlf:left=3000000" << qint64(3'000'000) << until << true << 1 << 0 << "held";
    QTest::newRow("a byte order mark before the first line: told, left as it is")
        << "bom:left=3000000" << qint64(4'000'000) << until << true << 0 << 1 << "hand";
    QTest::newRow("a volume left negative: told, left as it is")
        << "left=-1 save" << qint64(4'000'000) << until << true << 0 << 1 << "hand";
    QTest::newRow("a volume left above the volume bought: taken as the operator's figure")
        << "left=9000000" << qint64(9'000'000) << until << true << 1 << 0 << "held";
    QTest::newRow("a date of the year 9999: taken")
        << "until=9999-12-31 s" << qint64(4'000'000) << QDate(9999, 12, 31) << true << 1 << 0 << "held";
    QTest::newRow("a year of five figures: told, left as it is")
        << "until=10000-01-01" << qint64(4'000'000) << until << true << 0 << 1 << "hand";
    QTest::newRow("replaced by a link to a file of the hand's: read through it")
        << "link:left=3000000" << qint64(3'000'000) << until << true << 1 << 0 << "held";
    QTest::newRow("replaced by a pipe: told, never opened, left as it is")
        << "fifo save s" << qint64(4'000'000) << until << true << 0 << 1 << "other";
    QTest::newRow("replaced by a folder: told, left as it is")
        << "folder save s" << qint64(4'000'000) << until << true << 0 << 1 << "other";
    QTest::newRow("its folder moved away and back: the package returns with the run's bytes")
        << "dir-away dir-back b500000/0 s" << qint64(3'500'000) << until << true << 2 << 0 << "held";
    QTest::newRow("its folder removed, made again with a file of the hand's: taken")
        << "dir-gone dir-made:left=3000000" << qint64(3'000'000) << until << true << 2 << 0 << "held";
}

// A file edited by hand while the program runs, as a user or their editor leaves it, looked at by the
// session's own watch of the file.
void TestAccountPackage::handEdits()
{
    QFETCH(const QString, edits);
    QFETCH(const qint64, volumeLeft);
    QFETCH(const QDate, until);
    QFETCH(const bool, counting);
    QFETCH(const int, setRows);
    QFETCH(const int, unreadTold);
    QFETCH(const QString, fileAfter);

    QVERIFY(putFile(" 1  0  0 \r\n\r\n"));
    startSession();
    if (QTest::currentTestFailed())
        return;
    PackageFileWatch& watch = m_session->packageWatch();
    // How long the watch lets the file rest before it tells of a change. Kept short here, since
    // the waits for quiet below are multiples of it.
    watch.setSettleMilliseconds(20);
    m_session->setPackage(package(5 * ByteSize::megabyte, QDate(2027, 1, 20)));
    run({QStringLiteral("s"), QStringLiteral("b1000000/0"), QStringLiteral("s")}, {});
    QCOMPARE(m_session->package().package().volumeLeft, 4 * ByteSize::megabyte);
    const QString path = PackageFile::filePath();
    // The file as setPackage() wrote it. The polls since then saved nothing, so it still says
    // 5,000,000 while the run holds 4,000,000, and many rows rest on this gap.
    const QByteArray written = PackageFile::look().bytes;
    QVERIFY(written.contains("left=5000000\n"));
    // Rows the menu's own package made so far; the count at the end begins after them.
    const qsizetype menuRows = m_journal.m_events.size();

    // The program's file with one line of it as the hand writes it.
    const auto edited = [&written](const QString& line) {
        // The "=" is part of the name looked for, so only a line of exactly that name is replaced.
        // A name the file does not have would leave the bytes unchanged.
        const QByteArray name = line.section(QLatin1Char('='), 0, 0).toUtf8() + '=';
        QList<QByteArray> lines = written.split('\n');
        for (QByteArray& each : lines) {
            if (each.startsWith(name))
                each = line.toUtf8();
        }
        return lines.join('\n');
    };
    QByteArray handBytes;
    const auto put = [&](const QByteArray& bytes) {
        // Remembered on each write, so the "hand" check compares with the last bytes put. A failed
        // QVERIFY leaves only this lambda; the loop over the edits asks for the failure after each
        // one.
        handBytes = bytes;
        QVERIFY(putFile(bytes, path));
    };
    // Whatever the watch tells is looked at by the session before the spy hears it; the program's own
    // write after an edit taken is told too, and waited for.
    const auto looked = [&](const std::function<void()>& step) {
        // The spy is made before the step, so no signal can slip by between them. After the first
        // one it waits until a stretch of five settle times, 100 ms here, passes without another.
        QSignalSpy told(&watch, &PackageFileWatch::changed);
        step();
        QVERIFY(told.wait(5000));
        while (told.wait(watch.settleMilliseconds() * 5)) { }
    };
    for (const QString& edit : edits.split(QLatin1Char(' '))) {
        if (edit == QLatin1String("junk")) {
            looked([&] {
                // The literal is split because the "E" is a hex digit and would be read into the
                // escape before it. The length is given because the zero bytes would otherwise end
                // the array early.
                put(QByteArray("\x7f"
                               "ELF\x02\x01\0\0 junk\n",
                               15));
            });
        } else if (edit == QLatin1String("half")) {
            const QByteArray whole = edited(QStringLiteral("left=3000000"));
            // Cuts two digits into the figure, so the file ends in "left=30" without a line end,
            // as when an editor is caught in the middle of writing.
            looked([&] { put(whole.left(whole.indexOf("left=") + 7)); });
        } else if (edit == QLatin1String("big")) {
            // The program's good lines follow the filler, so it is the size alone that keeps the
            // file from being read.
            looked([&] { put(QByteArray(70 * 1024, '#').append('\n').append(written)); });
        } else if (edit == QLatin1String("fresh")) {
            looked([&] { put("volume=3000000\n"); });
        } else if (edit == QLatin1String("fast")) {
            // Both writes happen without the event loop running in between, so the watch sees them
            // within one settle time and a single row comes of them.
            looked([&] {
                put(edited(QStringLiteral("left=3000000")));
                put(edited(QStringLiteral("left=2000000")));
            });
        } else if (edit == QLatin1String("delete")) {
            looked([&] { QVERIFY(QFile::remove(path)); });
        } else if (edit == QLatin1String("away")) {
            looked([&] { QVERIFY(QFile::rename(path, path + QStringLiteral(".moved"))); });
        } else if (edit == QLatin1String("back")) {
            looked([&] { QVERIFY(QFile::rename(path + QStringLiteral(".moved"), path)); });
        } else if (edit.startsWith(QLatin1String("rename:"))) {
            const QByteArray bytes = edited(edit.mid(7));
            looked([&] {
                QVERIFY(putFile(bytes, path + QStringLiteral(".swp")));
                // std::rename puts the new file over the old one in a single step, as editors do.
                // QFile::rename would refuse, since the target exists.
                QVERIFY(std::rename(QFile::encodeName(path + QStringLiteral(".swp")).constData(),
                                    QFile::encodeName(path).constData())
                        == 0);
            });
        } else if (edit.startsWith(QLatin1String("put:"))) {
            // Written, and not waited for: what comes next may come before the watch tells of it.
            put(edited(edit.mid(4)));
        } else if (edit.startsWith(QLatin1String("crlf:"))) {
            looked([&] { put(edited(edit.mid(5)).replace("\n", "\r\n")); });
        } else if (edit.startsWith(QLatin1String("bom:"))) {
            looked([&] { put("\xEF\xBB\xBF" + edited(edit.mid(4))); });
        } else if (edit.startsWith(QLatin1String("link:"))) {
            const QString target = m_dir->filePath(QStringLiteral("hand's package"));
            QVERIFY(putFile(edited(edit.mid(5)), target));
            looked([&] {
                QVERIFY(QFile::remove(path));
                QVERIFY(QFile::link(target, path));
            });
        } else if (edit == QLatin1String("fifo")) {
            looked([&] {
                QVERIFY(QFile::remove(path));
                // Opening a pipe for reading normally blocks until somebody writes to it, so a
                // program that opened this path could hang here instead of failing.
                QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            });
        } else if (edit == QLatin1String("folder")) {
            looked([&] {
                QVERIFY(QFile::remove(path));
                QVERIFY(QDir().mkdir(path));
            });
        } else if (edit == QLatin1String("dir-away") || edit == QLatin1String("dir-back")) {
            const QString folder = QFileInfo(path).path();
            const bool away = edit == QLatin1String("dir-away");
            looked([&] {
                QVERIFY(QDir().rename(away ? folder : folder + QStringLiteral(".moved"),
                                      away ? folder + QStringLiteral(".moved") : folder));
            });
        } else if (edit == QLatin1String("dir-gone")) {
            looked([&] { QVERIFY(QDir(QFileInfo(path).path()).removeRecursively()); });
        } else if (edit.startsWith(QLatin1String("dir-made:"))) {
            // The folder and its file are made in one step, since the watch has to find its way
            // from a missing folder back to a file in a new one.
            looked([&] {
                QVERIFY(QDir().mkdir(QFileInfo(path).path()));
                put(edited(edit.mid(9)));
            });
        } else if (edit.contains(QLatin1Char('='))) {
            looked([&] { put(edited(edit)); });
        } else if (edit == QLatin1String("save")) {
            // A save of the state file, which writes the package's too where nothing of a hand waits.
            m_session->account().correctBalance(3000);
            // Unlike looked(), this asks for no signal: a save that leaves the package's file
            // alone may tell nothing. It only waits until the watch has been quiet for a while.
            while (QSignalSpy(&watch, &PackageFileWatch::changed).wait(watch.settleMilliseconds() * 5)) { }
        } else {
            // What is no edit is a step of the session, such as "s" or "b500000/0". The empty
            // package is used by "set" alone, which no row here plays.
            run({edit}, {});
        }
        if (QTest::currentTestFailed())
            return;
    }

    const Package held = m_session->package().package();
    QCOMPARE(held.isSet() ? held.volumeLeft : -1, volumeLeft);
    QCOMPARE(held.validDate, until);
    QCOMPARE(m_platform->m_timerEnabled, counting);
    qsizetype rows = 0;
    for (qsizetype i = menuRows; i < m_journal.m_events.size(); ++i)
        rows += m_journal.m_events.at(i).kind == PackageEvent::Kind::Set ? 1 : 0;
    QCOMPARE(rows, qsizetype(setRows));
    qsizetype unread = 0;
    for (const Notice& notice : std::as_const(m_platform->m_noticesTold))
        unread += notice.kind == Notice::Kind::PackageFileUnread ? 1 : 0;
    QCOMPARE(unread, qsizetype(unreadTold));

    // One more save, after all edits are settled. It shows whether the program writes its own
    // package, leaves the hand's file alone, or makes no file where there is no package.
    m_session->account().correctBalance(2000);
    if (fileAfter == QLatin1String("held")) {
        QCOMPARE(PackageFile::read().package, held);
        // A start now finds the package the run held.
        m_session->close();
        startSession();
        QCOMPARE(m_session->package().package(), held);
    } else if (fileAfter == QLatin1String("hand")) {
        QCOMPARE(PackageFile::look().exists, true);
        // Read directly and not through PackageFile, so that the comparison is byte for byte, even
        // where the content can't be understood.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), handBytes);
    } else if (fileAfter == QLatin1String("other")) {
        // Whatever is there is no file of the program's, and stays what the hand made.
        QVERIFY(QFileInfo::exists(path));
        QVERIFY(!QFileInfo(path).isFile());
    } else {
        QVERIFY(!QFileInfo::exists(path));
    }
}

void TestAccountPackage::handEditRacingTheSaves()
{
    // An editor's save lands at any moment, also while the program replaces the file with its own save:
    // the program's save must then not take its place, or the edit is lost without a word. Saves come
    // back to back, and each round's edit at a moment of its own, from the seed printed.
    QVERIFY(putFile(" 1  0  0 \r\n\r\n"));
    startSession();
    if (QTest::currentTestFailed())
        return;
    PackageFileWatch& watch = m_session->packageWatch();
    watch.setSettleMilliseconds(20);
    m_session->setPackage(package(5 * ByteSize::megabyte, QDate(2027, 1, 20)));
    const QString path = PackageFile::filePath();
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("seed %u", seed);
    QRandomGenerator random(seed);
    for (int round = 0; round < 30; ++round) {
        // A figure of its own for each round, from 3,000,000 down to 2,971,000, so an edit that
        // got lost shows as the figure of an earlier round.
        const qint64 left = 3'000'000 - round * 1000;
        QByteArray bytes = PackageFile::look().bytes;
        QVERIFY(bytes.contains("\nleft="));
        // The search text is 6 characters long, so this is the first digit of the figure. The line
        // break in front keeps a longer name that ends in "left" from matching.
        const qsizetype from = bytes.indexOf("\nleft=") + 6;
        bytes.replace(from, bytes.indexOf('\n', from) - from, QByteArray::number(left));
        // From 0 to 4999 microseconds. The seed fixes these delays, not how the system schedules
        // the two threads, so a round repeated with it may still interleave differently.
        const int delay = int(random.bounded(5000));
        QSignalSpy told(&watch, &PackageFileWatch::changed);
        std::atomic<bool> landed = false;
        // The lambda works on this round's locals by reference, so the thread has to be finished
        // before the round ends; the wait below sees to that.
        std::unique_ptr<QThread> hand(QThread::create([&] {
            QThread::usleep(ulong(delay));
            // Written beside the file and renamed over it, as editors save.
            const QString beside = path + QStringLiteral(".swp");
            if (putFile(bytes, beside))
                std::rename(QFile::encodeName(beside).constData(), QFile::encodeName(path).constData());
            // Set even when the write failed, or the loop of saves would not end. Such a failure
            // shows afterwards, when no change is told.
            landed = true;
        }));
        hand->start();
        // Saves without a pause until the edit is in place. The card's time alternates between
        // 3000 and 3001, so each call changes something. No event loop runs here, so the saves
        // themselves have to notice the edit.
        for (int save = 0; !landed; ++save)
            m_session->account().correctBalance(3000 + save % 2);
        QVERIFY(hand->wait(5000));
        // wait() reports only signals that arrive while it waits, so one already caught has to be
        // asked for first.
        QVERIFY(told.count() > 0 || told.wait(5000));
        while (told.wait(watch.settleMilliseconds() * 5)) { }
        // No poll runs in this test, so no bytes are counted and the figure has to be exactly the
        // hand's, both in the session and in the file its later saves wrote.
        QCOMPARE(m_session->package().package().volumeLeft, left);
        QCOMPARE(PackageFile::read().package.volumeLeft, left);
    }
}

void TestAccountPackage::menuTakesOverAnUnreadableFile()
{
    // The user's own choice in the menu is written over what their hand left unreadable.
    QVERIFY(putFile(" 1  0  0 \r\n\r\n"));
    startSession();
    PackageFileWatch& watch = m_session->packageWatch();
    watch.setSettleMilliseconds(20);
    m_session->setPackage(package(5 * ByteSize::megabyte));
    QSignalSpy told(&watch, &PackageFileWatch::changed);
    QVERIFY(putFile("volume=junk\n", PackageFile::filePath()));
    QVERIFY(told.wait(5000));
    // Makes sure the unreadable state was really reached; without it the checks below could pass
    // on a session that had noticed nothing.
    QVERIFY(m_session->package().isFileUnread());
    m_session->setPackage(package(2 * ByteSize::megabyte));
    QVERIFY(!m_session->package().isFileUnread());
    QCOMPARE(PackageFile::read().package, m_session->package().package());
    QCOMPARE(PackageFile::read().package.volume, 2 * ByteSize::megabyte);
}

// An application object without a GUI is enough, but one is needed: the spies' waits and the file
// watch run on its event loop.
QTEST_GUILESS_MAIN(TestAccountPackage)
#include "tst_accountpackage.moc"
