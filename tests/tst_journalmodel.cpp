/*
 * Runs random steps against live objects while keeping a plain model of what they should have
 * stored: seconds and bytes counted, rows of finished stretches and day totals. Each step changes
 * the live side and, where it counts or loses something, the model too. The check then reads the
 * journal's file over a separate connection, adds what the recorder still holds in memory and
 * compares the sum with the model. Rows and totals that pass become the baseline of the next
 * check, so later changes to settled data show up. A simulated kill first takes the unwritten part
 * off the model, then destroys the objects and starts new ones on the same file.
 */
#include "MountNamespace.h"
#include "ScriptedPlatform.h"
#include "TempWorkDir.h"
#include "WiredAccount.h"
#include "journal/SqliteJournal.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <memory>

namespace {

// Set by main(): why this process has no mount namespace of its own; empty when it has one.
QString noMountsReason;

// One row of the stretches table as read from the file, with times and day kept as the stored
// text. The defaulted comparison covers each field, so a change in any column read makes two rows
// differ.
struct Row
{
    QString start;
    QString end;
    qint64 seconds = 0;
    QString day;
    QString card;
    qint64 received = 0;
    qint64 sent = 0;
    bool operator==(const Row&) const = default;
};

} // namespace

// The account, its recorder and a real SQLite journal driven by random steps from a printed seed; after
// every step the journal must agree with what was counted, and with the bytes told while it counted.
class TestJournalModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void randomSteps_data();
    void randomSteps();

private:
    // StepKinds comes last and serves as the bound of the random draw, so a new step goes before
    // it and needs a case in randomSteps(). Adding one changes the bound, and a seed noted earlier
    // then replays different steps.
    enum Step {
        Online,
        Offline,
        Checkpoint,
        NewCard,
        Restart,
        Kill,
        ClockBack,
        ClockForward,
        Midnight,
        DiskFull,
        DiskRoom,
        Lock,
        Unlock,
        // The link comes back under another name (ppp0 gone, ppp1 made) or its first name, or a second
        // interface appears: the bytes that follow are told under a name the stretch may not have seen.
        Relink,
        StepKinds
    };

    void startAccount();
    void killAccount();
    void fillDisk();
    void holdLock(bool hold);
    // What the journal's file holds, read through a connection of the test's own.
    template<typename Read>
    void readJournal(Read read);
    QMap<qint64, Row> stretchRows();
    QMap<QString, qint64> dayTotals();
    qint64 pending() const;
    // The bytes told that only the recorder's memory holds so far, received and sent.
    QPair<qint64, qint64> pendingBytes() const;
    // Tells the recorder what the interfaces moved in the second just polled, as the counting does.
    void tellBytes(QRandomGenerator& random, bool counting);
    QString checkInvariants();

    // The objects below are declared in the order they depend on each other, as destruction runs
    // backwards: the account goes before the journal and the platform it refers to.
    std::unique_ptr<TempWorkDir> m_dir;
    QString m_journalFolder;
    QString m_journalPath;
    // True once a small tmpfs is mounted over the journal's folder. Filling the disk is tried only
    // then; otherwise the filler would eat the space of the machine's real disk.
    bool m_ownDisk = false;
    std::unique_ptr<ScriptedPlatform> m_platform;
    std::unique_ptr<SqliteJournal> m_journal;
    std::unique_ptr<WiredAccount> m_wired;
    // Set exactly while the exclusive lock is held, so it also tells the main loop when the file
    // can't be read.
    std::unique_ptr<QSqlDatabase> m_holder;
    // Seconds the model expects: those in the file's stretches plus those in memory. It grows with
    // each counted poll and shrinks when a kill loses what was not yet written.
    qint64 m_counted = 0;
    // The bytes told while a second was being counted: what the journal must end up with.
    qint64 m_received = 0;
    qint64 m_sent = 0;
    // Interfaces that bytes are told for, one or two of them and never none; the first is also the
    // platform's current interface.
    QList<QByteArray> m_links;
    int m_relinks = 0;
    // Rows seen in the file at a time when no stretch in memory had their id. They must stay as
    // they are for the rest of the run.
    QMap<qint64, Row> m_finished;
    // Day totals at the last check. A day may grow or be added, but it may not shrink or vanish.
    QMap<QString, qint64> m_days;
};

void TestJournalModel::initTestCase()
{
    if (!noMountsReason.isEmpty())
        qInfo("full disks left out: %s", qPrintable(noMountsReason));
}

void TestJournalModel::randomSteps_data()
{
    QTest::addColumn<quint32>("seed");
    // More seeds: QUELLORA_MODEL_SEEDS=n (scripts/fuzz runs many).
    const int seeds = qMax(8, qEnvironmentVariableIntValue("QUELLORA_MODEL_SEEDS"));
    // An unset variable reads as 0, so a plain run takes seeds 0 to 7. To replay seed 57, set the
    // first seed to 57; the rows are then 57 to 64, as eight is the least number run.
    const quint32 first = quint32(qEnvironmentVariableIntValue("QUELLORA_MODEL_FIRST_SEED"));
    for (quint32 seed = first; seed < first + quint32(seeds); ++seed)
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

void TestJournalModel::startAccount()
{
    // The journal is made before the account because the recorder gets a plain pointer to it, and
    // it is handed over before start() so that nothing is counted without it.
    m_journal = std::make_unique<SqliteJournal>(m_journalPath);
    m_wired = std::make_unique<WiredAccount>(*m_platform);
    m_wired->recorder.setJournal(m_journal.get());
    QVERIFY(m_wired->account.start());
}

void TestJournalModel::killAccount()
{
    // Whatever was only in memory is gone; the file keeps its last commit.
    m_counted -= pending();
    // Both pending figures must be taken while the recorder still exists; after the reset they
    // read as zero. With 100 s counted and 30 s unwritten the model drops to 70 s. Destroying the
    // objects must write nothing more, or the file would hold more than the model expects. The
    // account goes first, since its recorder points at the journal.
    const auto [received, sent] = pendingBytes();
    m_received -= received;
    m_sent -= sent;
    m_wired.reset();
    m_journal.reset();
}

void TestJournalModel::fillDisk()
{
    // Appending lets a second full-disk step use up any room freed since the first.
    QFile filler(QDir(m_journalFolder).filePath(QStringLiteral("filler")));
    if (!filler.open(QIODevice::Append))
        return;
    const QByteArray block(4096, 'x');
    // The flush belongs in the condition: QFile buffers its writes, so a write alone can report
    // success on a disk that is already full.
    while (filler.write(block) == block.size() && filler.flush()) { }
}

void TestJournalModel::holdLock(bool hold)
{
    // Asking twice for the same state does nothing, which random Lock and Unlock steps rely on.
    if (hold && !m_holder) {
        // Another process keeps the whole file to itself.
        m_holder = std::make_unique<QSqlDatabase>(
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder")));
        m_holder->setDatabaseName(m_journalPath);
        // With no busy timeout the attempt fails at once if the journal's own connection is in the
        // way, instead of stalling the test.
        m_holder->setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        QSqlQuery query(*m_holder);
        if (!m_holder->open() || !query.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"))
            || !query.exec(QStringLiteral("BEGIN EXCLUSIVE"))) {
            // A lock that could not be taken falls through to the release below, leaving no
            // half-open holder. The query goes out of scope with this block, before its connection
            // is closed.
            hold = false;
        }
    }
    if (!hold && m_holder) {
        QSqlQuery(*m_holder).exec(QStringLiteral("ROLLBACK"));
        m_holder->close();
        // The last handle must be gone before removeDatabase(), or Qt warns that the connection is
        // still in use. The name is then free for the next lock.
        m_holder.reset();
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    }
}

// Reads the journal as another program would, on a read-only connection of its own.
template<typename Read>
void TestJournalModel::readJournal(Read read)
{
    {
        // The inner block ends the query and the handle before the connection is removed by name.
        // If the file can't be opened, the callback is not run and the callers return empty maps.
        QSqlDatabase probe = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        probe.setDatabaseName(m_journalPath);
        // Read-only also means that a missing file is not created by looking at it.
        probe.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (probe.open()) {
            QSqlQuery query(probe);
            read(query);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));
}

QMap<qint64, Row> TestJournalModel::stretchRows()
{
    QMap<qint64, Row> rows;
    readJournal([&](QSqlQuery& query) {
        query.exec(
            QStringLiteral("SELECT id, start, end, seconds, day, card, rx_bytes, tx_bytes FROM stretches"));
        while (query.next())
            rows.insert(query.value(0).toLongLong(),
                        {query.value(1).toString(), query.value(2).toString(), query.value(3).toLongLong(),
                         query.value(4).toString(), query.value(5).toString(), query.value(6).toLongLong(),
                         query.value(7).toLongLong()});
    });
    return rows;
}

QMap<QString, qint64> TestJournalModel::dayTotals()
{
    // A real total is never negative, so -1 marks a fault, and checkInvariants() reports the key
    // beside it. A day with 3600 s imported and stretches of 60 and 10 s must hold 3670; with 3671
    // it comes back as -1. COALESCE makes a day without stretches add 0, where a bare SUM would
    // give null and fail the comparison.
    QMap<QString, qint64> days;
    readJournal([&](QSqlQuery& query) {
        // Each day as it stands, and as its parts say it should: -1 where they differ.
        query.exec(QStringLiteral("SELECT day, CASE WHEN seconds = imported + (SELECT "
                                  "COALESCE(SUM(s.seconds), 0) FROM stretches s "
                                  "WHERE s.day = days.day) THEN seconds ELSE -1 END FROM days"));
        while (query.next())
            days.insert(query.value(0).toString(), query.value(1).toLongLong());
        // The query above walks the days table, so a stretch whose day has no row there would
        // escape it.
        if (query.exec(
                QStringLiteral("SELECT COUNT(*) FROM stretches WHERE day NOT IN (SELECT day FROM days)"))
            && query.next() && query.value(0).toInt() > 0)
            days.insert(QStringLiteral("a stretch without its day"), -1);
        // The bytes of each day are its stretches' and its interfaces', and each stretch's its interfaces'.
        if (query.exec(QStringLiteral(
                "SELECT day FROM days WHERE rx_bytes != (SELECT COALESCE(SUM(s.rx_bytes), 0) FROM stretches "
                "s "
                "WHERE s.day = days.day) OR tx_bytes != (SELECT COALESCE(SUM(s.tx_bytes), 0) FROM stretches "
                "s "
                "WHERE s.day = days.day) OR rx_bytes != (SELECT COALESCE(SUM(i.rx_bytes), 0) FROM "
                "day_interfaces i WHERE i.day = days.day) OR tx_bytes != (SELECT COALESCE(SUM(i.tx_bytes), "
                "0) "
                "FROM day_interfaces i WHERE i.day = days.day)")))
            while (query.next())
                days.insert(QStringLiteral("bytes of ") + query.value(0).toString(), -1);
        if (query.exec(QStringLiteral(
                "SELECT id FROM stretches WHERE rx_bytes != (SELECT COALESCE(SUM(b.rx_bytes), 0) FROM "
                "stretch_interfaces b WHERE b.stretch = stretches.id) OR tx_bytes != (SELECT "
                "COALESCE(SUM(b.tx_bytes), 0) FROM stretch_interfaces b WHERE b.stretch = stretches.id)")))
            while (query.next())
                days.insert(QStringLiteral("bytes of stretch ") + query.value(0).toString(), -1);
        // SQLite answers with the single row "ok" when it finds nothing wrong; otherwise the first
        // problem becomes the key.
        if (query.exec(QStringLiteral("PRAGMA integrity_check")) && query.next()
            && query.value(0).toString() != QLatin1String("ok"))
            days.insert(QStringLiteral("integrity: ") + query.value(0).toString(), -1);
    });
    return days;
}

qint64 TestJournalModel::pending() const
{
    // After a kill there is no recorder, and so nothing in memory.
    if (!m_wired)
        return 0;
    qint64 seconds = 0;
    // A stretch may be partly in the file already: with 61 s counted and 60 recorded, 1 s is
    // pending. The running stretch is added separately below.
    for (const Stretch& stretch : m_wired->recorder.unwritten())
        seconds += stretch.seconds - stretch.recorded;
    if (const auto& running = m_wired->recorder.runningStretch())
        seconds += running->seconds - running->recorded;
    return seconds;
}

QPair<qint64, qint64> TestJournalModel::pendingBytes() const
{
    if (!m_wired)
        return {0, 0};
    QPair<qint64, qint64> bytes;
    const auto add = [&bytes](const Stretch& stretch) {
        bytes.first += stretch.received - stretch.receivedRecorded;
        bytes.second += stretch.sent - stretch.sentRecorded;
    };
    for (const Stretch& stretch : m_wired->recorder.unwritten())
        add(stretch);
    if (const auto& running = m_wired->recorder.runningStretch())
        add(*running);
    return bytes;
}

void TestJournalModel::tellBytes(QRandomGenerator& random, bool counting)
{
    // About one poll in three tells no bytes, so stretches also grow in seconds alone.
    if (random.bounded(3) == 0)
        return;
    QList<InterfaceBytes> moved;
    // The shift of 0 to 20 bits mixes small and huge amounts. The cast to 64 bits comes before it,
    // as 1048575 shifted by 20 is 1099510579200. A link that moved nothing is left out of the
    // list.
    for (const QByteArray& link : std::as_const(m_links)) {
        // Up to a terabyte a second: the sums pass 32 bits early.
        const qint64 received = qint64(random.bounded(1u << 20)) << random.bounded(21);
        const qint64 sent = qint64(random.bounded(1u << 16));
        if (received != 0 || sent != 0)
            moved.append({link, received, sent});
    }
    m_wired->recorder.bytesCounted(m_platform->m_now, moved);
    // Told while nothing is counted (offline), they are not the card's and go nowhere.
    if (counting) {
        for (const InterfaceBytes& bytes : std::as_const(moved)) {
            m_received += bytes.received;
            m_sent += bytes.sent;
        }
    }
}

QString TestJournalModel::checkInvariants()
{
    // The order below matters: the file is compared with the old baselines first, and these are
    // replaced only afterwards. The first broken rule is returned as text; an empty string means
    // that all hold.
    const QMap<qint64, Row> rows = stretchRows();
    qint64 sum = 0;
    qint64 received = 0;
    qint64 sent = 0;
    for (const Row& row : rows) {
        sum += row.seconds;
        received += row.received;
        sent += row.sent;
    }
    // With 120 s in the file and 7 s in memory, the model must say 127. Time lost and time written
    // twice both break this sum.
    if (sum + pending() != m_counted)
        return QStringLiteral("the journal holds %1 s and memory %2 s of %3 s counted")
            .arg(sum)
            .arg(pending())
            .arg(m_counted);
    const auto [receivedInMemory, sentInMemory] = pendingBytes();
    if (received + receivedInMemory != m_received || sent + sentInMemory != m_sent)
        return QStringLiteral("the journal holds %1/%2 bytes and memory %3/%4 of %5/%6 told")
            .arg(received)
            .arg(sent)
            .arg(receivedInMemory)
            .arg(sentInMemory)
            .arg(m_received)
            .arg(m_sent);
    for (auto kept = m_finished.cbegin(); kept != m_finished.cend(); ++kept) {
        // For an id no longer in the file, value() gives an empty Row, so a deleted stretch fails
        // here just as a changed one does.
        if (rows.value(kept.key()) != kept.value())
            return QStringLiteral("stretch %1, finished earlier, changed").arg(kept.key());
    }
    // Stretches that can grow no more: neither running nor waiting in memory.
    QSet<qint64> open;
    // A stretch still in memory may be written again under its id, so its row is not frozen yet.
    // After a kill the new recorder no longer knows the old stretch, and its last committed row
    // becomes final.
    if (m_wired) {
        for (const Stretch& stretch : m_wired->recorder.unwritten())
            open.insert(stretch.id);
        if (const auto& running = m_wired->recorder.runningStretch())
            open.insert(running->id);
    }
    for (auto row = rows.cbegin(); row != rows.cend(); ++row) {
        if (!open.contains(row.key()))
            m_finished.insert(row.key(), row.value());
    }
    const QMap<QString, qint64> days = dayTotals();
    for (auto day = days.cbegin(); day != days.cend(); ++day) {
        if (day.value() < 0)
            return QStringLiteral("day %1 is not what its parts add up to").arg(day.key());
        // A day not seen before has a baseline of 0, so its first total passes.
        if (day.value() < m_days.value(day.key()))
            return QStringLiteral("day %1 fell from %2 to %3")
                .arg(day.key())
                .arg(m_days.value(day.key()))
                .arg(day.value());
    }
    // The loop above sees only the days still present; this one finds those that went missing.
    for (auto day = m_days.cbegin(); day != m_days.cend(); ++day) {
        if (!days.contains(day.key()))
            return QStringLiteral("day %1 is gone").arg(day.key());
    }
    m_days = days;
    // No step harms the file itself, so a full disk, a lock or a kill must not lead to a journal
    // being put away as damaged.
    if (!QDir(m_journalFolder).entryList({QStringLiteral("*damaged*")}).isEmpty())
        return QStringLiteral("a journal was set aside");
    return QString();
}

void TestJournalModel::randomSteps()
{
    QFETCH(quint32, seed);
    // Steps, amounts and links are all drawn from this one generator, so a seed repeats the whole
    // run.
    QRandomGenerator random(seed);
    m_dir = std::make_unique<TempWorkDir>();
    m_journalFolder = m_dir->filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(m_journalFolder));
    m_ownDisk = noMountsReason.isEmpty() && MountNamespace::mountTmpfs(m_journalFolder, "size=1m,mode=0755");
    // Also runs when a failed check returns early. The lock and the journal are let go before the
    // unmount, since an open file would keep the mount busy.
    const auto cleanUp = qScopeGuard([this] {
        holdLock(false);
        m_wired.reset();
        m_journal.reset();
        if (m_ownDisk)
            MountNamespace::unmount(m_journalFolder);
    });
    m_journalPath = QDir(m_journalFolder).filePath(QStringLiteral("journal.sqlite"));
    // One test object serves all seeds, so the model has to start anew for each.
    m_counted = 0;
    m_received = 0;
    m_sent = 0;
    m_links = {QByteArrayLiteral("ppp0")};
    m_relinks = 0;
    m_finished.clear();
    m_days.clear();
    m_platform = std::make_unique<ScriptedPlatform>();
    {
        // A card with a past: two days of history, one of them today's running row.
        QFile file(QStringLiteral("Quellora.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(" 500  0  0 \r\n21.12.26- 1:00:00|22.12.26- 0:10:00|\r\n");
    }
    startAccount();

    QStringList done;
    for (int step = 0; step < 150; ++step) {
        const Step kind = Step(random.bounded(int(StepKinds)));
        switch (kind) {
        case Online: {
            const int seconds = 1 + random.bounded(150);
            m_platform->m_connected = true;
            for (int i = 0; i < seconds; ++i) {
                m_platform->m_now = m_platform->m_now.addSecs(1);
                // The drop in the card's total tells how much this poll counted, so the model
                // follows the account's own figure and tests only what is stored. It is read anew
                // before each poll; a new card's jump in the total therefore never counts as time.
                const qint64 before = m_wired->account.state().cardTotalSeconds();
                m_wired->account.poll();
                const qint64 counted = before - m_wired->account.state().cardTotalSeconds();
                m_counted += counted;
                tellBytes(random, counted > 0);
            }
            done.append(QStringLiteral("online %1 s").arg(seconds));
            break;
        }
        case Offline:
            m_platform->m_connected = false;
            m_platform->m_now = m_platform->m_now.addSecs(1);
            // Nothing is added to the model here: if an offline poll were to count, the sum of
            // seconds would no longer match.
            m_wired->account.poll();
            tellBytes(random, false);
            done.append(QStringLiteral("offline"));
            break;
        case Checkpoint:
            m_wired->account.save(StateFile::Reporting::Silent);
            done.append(QStringLiteral("save"));
            break;
        case NewCard:
            m_wired->account.newCard(500, 0, 0);
            done.append(QStringLiteral("new card"));
            break;
        case Restart:
            // If the disk is full or the file locked, this save may leave seconds in memory;
            // killAccount() then takes them off the model as lost.
            m_wired->account.save(StateFile::Reporting::Silent);
            killAccount();
            startAccount();
            done.append(QStringLiteral("restart"));
            break;
        case Kill:
            killAccount();
            startAccount();
            done.append(QStringLiteral("kill -9"));
            break;
        case ClockBack:
        case ClockForward:
            // Only the scripted clock moves; the account meets the jump at its next poll.
            m_platform->m_now = m_platform->m_now.addDays(kind == ClockBack ? -1 : 1);
            done.append(kind == ClockBack ? QStringLiteral("clock a day back")
                                          : QStringLiteral("clock a day on"));
            break;
        case Midnight:
            // The date stays, so the clock may move either way within the day. An online step of
            // 30 s from here ends at 00:00:20 and crosses into the next day.
            m_platform->m_now = QDateTime(m_platform->m_now.date(), QTime(23, 59, 50));
            done.append(QStringLiteral("ten seconds to midnight"));
            break;
        case DiskFull:
            // Nothing has changed, so the check and the entry in the list of steps are skipped
            // too.
            if (!m_ownDisk)
                continue;
            fillDisk();
            done.append(QStringLiteral("disk full"));
            break;
        case DiskRoom:
            QFile::remove(QDir(m_journalFolder).filePath(QStringLiteral("filler")));
            done.append(QStringLiteral("disk has room"));
            break;
        case Lock:
        case Unlock:
            holdLock(kind == Lock);
            done.append(kind == Lock ? QStringLiteral("journal locked") : QStringLiteral("journal free"));
            break;
        // Drawing a second interface when there are already two falls to the last branch, which
        // leaves a single new one. The shared counter keeps new names from repeating: ppp0, then
        // ppp0 with wwan1, then ppp2 alone.
        case Relink:
            // Made again under a new name, under the first one again (its counters begun anew), or a
            // second interface beside it.
            if (const int how = int(random.bounded(3)); how == 2 && m_links.size() == 1)
                m_links.append(QByteArrayLiteral("wwan") + QByteArray::number(++m_relinks));
            else if (how == 1)
                m_links = {QByteArrayLiteral("ppp0")};
            else
                m_links = {QByteArrayLiteral("ppp") + QByteArray::number(++m_relinks)};
            m_platform->m_interface = m_links.first();
            done.append(QStringLiteral("link now %1").arg(QString::fromLatin1(m_links.join(' '))));
            break;
        case StepKinds:
            break;
        }
        // While another process holds the file nobody reads it, the test neither.
        if (m_holder)
            continue;
        // The first check after a lock is released covers all steps taken meanwhile.
        const QString broken = checkInvariants();
        if (!broken.isEmpty()) {
            // The message gives the seed and the last six steps, enough to replay the run. The
            // last two texts go in through one arg() call, so a percent sign in the first can't be
            // taken for a placeholder.
            QFAIL(
                qPrintable(QStringLiteral("seed %1, step %2 (%3): %4")
                               .arg(seed)
                               .arg(step)
                               .arg(done.mid(qMax(0, done.size() - 6)).join(QStringLiteral(", ")), broken)));
        }
    }
    // With the disk and the file free again, one more save writes all that memory kept.
    holdLock(false);
    QFile::remove(QDir(m_journalFolder).filePath(QStringLiteral("filler")));
    m_platform->m_connected = false;
    m_wired->account.save(StateFile::Reporting::Silent);
    // With nothing left in memory, the check below compares the file alone with the model.
    QCOMPARE(pending(), 0);
    QCOMPARE(pendingBytes(), (QPair<qint64, qint64>(0, 0)));
    QCOMPARE(checkInvariants(), QString());
    // The reader's sums: over the days, and over the interfaces of all of them.
    const Journal::Days days = m_journal->allDaysFrom(QDate());
    // The checks so far used the test's own SQL; these totals come through the journal's reading
    // methods, which must agree with the same model.
    qint64 received = 0;
    qint64 sent = 0;
    for (const qint64 bytes : days.received)
        received += bytes;
    for (const qint64 bytes : days.sent)
        sent += bytes;
    QCOMPARE(received, m_received);
    QCOMPARE(sent, m_sent);
    // Split by interface and summed again, the bytes must give the same totals, whatever names the
    // link went through.
    received = sent = 0;
    for (const InterfaceBytes& bytes : m_journal->interfaceBytes(QDate(), QDate())) {
        received += bytes.received;
        sent += bytes.sent;
    }
    QCOMPARE(received, m_received);
    QCOMPARE(sent, m_sent);
}

int main(int argc, char* argv[])
{
    // Entered before the application object and the tests exist, as each seed mounts its disk
    // inside it. A failure is kept as text and the tests still run, without the full-disk steps.
    noMountsReason = MountNamespace::enter();
    QCoreApplication app(argc, argv);
    TestJournalModel test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_journalmodel.moc"
