#include "JournalRecorder.h"

#include "Account.h"
#include "ConnectionProbe.h"
#include "Notices.h"
#include "PendingJournalRows.h"
#include "TextRules.h"

#include <algorithm>
#include <limits>

JournalRecorder::JournalRecorder(ConnectionProbe& connection, AccountContext& account)
    : m_connection(connection)
    , m_account(account)
{ }

void JournalRecorder::started()
{
    // Taken as the state file had it, before anything is counted: the seconds counted from here on come
    // as stretches and must not be counted twice.
    const AccountState& state = m_account.state();
    QStringList rows = TextRules::historySplit(state.history);
    if (state.usedTotalSeconds() > 0)
        rows.append(TextRules::historyRow(
            state.today, TextRules::usedText(state.usedHours, state.usedMinutes, state.usedSeconds)));
    m_toImport.clear();
    m_importCard = m_account.cardMemory().cardKey();
    for (const QString& row : std::as_const(rows)) {
        const TextRules::RowReading reading = TextRules::readRow(row);
        const QDate day = Account::dayOf(row.left(8));
        if (day.isValid())
            // A hand-edited row may hold more than a day could: kept within the journal's numbers.
            m_toImport[day] = qint32(qMin<qint64>(
                m_toImport.value(day)
                    + AccountState::totalSeconds(reading.usedHours, reading.usedMinutes, reading.usedSeconds),
                std::numeric_limits<qint32>::max()));
    }
}

void JournalRecorder::secondCounted(const QDateTime& now, qint64, qint64 charged)
{
    // A clock set back ends the stretch too: one that went on would end before it began.
    if (m_stretch && (m_stretch->day != now.date() || now < m_stretch->end))
        endStretch();
    if (!m_stretch) {
        m_stretch = Stretch();
        m_stretch->start = now.addSecs(-1);
        m_stretch->interface = m_connection.connectionName();
        m_stretch->card = m_account.cardMemory().cardKey();
        m_stretch->day = now.date();
    }
    ++m_stretch->seconds;
    // A hand-edited card may have a unit taken off it that no day could hold.
    m_stretch->charged
        = qint32(qMin<qint64>(m_stretch->charged + charged, std::numeric_limits<qint32>::max()));
    m_stretch->end = now;
    m_stretchDirty = true;
}

void JournalRecorder::bytesCounted(const QDateTime&, const QList<InterfaceBytes>& moved)
{
    // They come between the seconds of the stretch they were moved in. Told while no stretch runs
    // (offline, after the card ran out), they belong to no counted time and are dropped: the journal keeps
    // only what moved while the card was counting.
    if (!m_stretch)
        return;
    // The kernel's counters are 64 bits: a sum that would pass what the journal's numbers hold stops there.
    const auto add = [](qint64& sum, qint64 bytes) {
        sum = bytes > std::numeric_limits<qint64>::max() - sum ? std::numeric_limits<qint64>::max()
                                                               : sum + bytes;
    };
    for (const InterfaceBytes& bytes : moved) {
        const qint64 received = qMax<qint64>(0, bytes.received);
        const qint64 sent = qMax<qint64>(0, bytes.sent);
        if (received == 0 && sent == 0)
            continue;
        auto kept
            = std::find_if(m_stretch->interfaces.begin(), m_stretch->interfaces.end(),
                           [&bytes](const InterfaceBytes& one) { return one.interface == bytes.interface; });
        if (kept == m_stretch->interfaces.end())
            kept = m_stretch->interfaces.insert(m_stretch->interfaces.end(), {bytes.interface, 0, 0});
        add(kept->received, received);
        add(kept->sent, sent);
        add(m_stretch->received, received);
        add(m_stretch->sent, sent);
        m_stretchDirty = true;
    }
}

void JournalRecorder::connectionLost()
{
    if (m_stretchDirty)
        write();
    endStretch();
}

void JournalRecorder::cardReplaced()
{
    // The stretch so far belongs to the old card.
    if (m_stretchDirty)
        write();
    endStretch();
}

void JournalRecorder::saved()
{
    write();
}

void JournalRecorder::cardEmptied()
{
    endStretch();
}

void JournalRecorder::balanceCorrected(const QDateTime& now, qint64 from, qint64 to)
{
    // Written with the save that follows it, as the stretches are.
    m_corrections.append({now, from, to, m_account.cardMemory().cardKey()});
    m_pendingChanged = true;
}

void JournalRecorder::packageEnded(const QDateTime&, Package::End)
{
    endStretch();
}

void JournalRecorder::volumeCorrected(const QDateTime& now, qint64 from, qint64 to, const QString& package)
{
    m_corrections.append(
        {now, from, to, m_account.cardMemory().cardKey(), BalanceCorrection::Kind::Volume, package});
    m_pendingChanged = true;
}

void JournalRecorder::takePending()
{
    if (m_pendingTaken)
        return;
    m_pendingTaken = true;
    const PendingJournalRows::Rows rows = PendingJournalRows::read();
    m_pendingKept = !rows.isEmpty();
    m_corrections = rows.corrections + m_corrections;
    m_packageEvents = rows.packageEvents + m_packageEvents;
}

void JournalRecorder::keepPending()
{
    if (!m_pendingChanged)
        return;
    m_pendingChanged = false;
    const PendingJournalRows::Rows rows {m_corrections, m_packageEvents};
    // Rows written at once never touch the disk.
    if (rows.isEmpty() && !m_pendingKept)
        return;
    if (PendingJournalRows::write(rows))
        m_pendingKept = !rows.isEmpty();
    else
        m_pendingChanged = true;
}

void JournalRecorder::writeBeforeEnd()
{
    if (m_journal)
        takePending();
    if (!m_journal
        || (m_unwritten.isEmpty() && m_corrections.isEmpty() && m_packageEvents.isEmpty()
            && !(m_stretch && m_stretchDirty)))
        return;
    m_journal->waitUntilReady(endWaitMilliseconds);
    // Nobody is left to read a notice: the display may be gone already.
    write(false);
}

bool JournalRecorder::takeInHistory()
{
    if (!m_journal)
        return false;
    followNewOpening();
    // With the stretches the journal could not take yet, all of them saved in the state file: taken in
    // without them, they would be lost to a kill, the next start finding the journal no longer empty.
    // Not while a stretch has seconds the state file may not have yet: the next save brings them both.
    if (!m_firstWriteDone && !(m_stretch && m_stretchDirty))
        write();
    return m_firstWriteDone;
}

void JournalRecorder::endStretch()
{
    if (m_stretch && m_stretchDirty) {
        if (m_unwritten.size() >= mostUnwritten)
            m_unwritten.removeFirst();
        m_unwritten.append(*m_stretch);
    }
    m_stretch.reset();
    m_stretchDirty = false;
}

void JournalRecorder::firstWrite(bool tell)
{
    // At the first write rather than at start: the window does not wait for the journal. At the end
    // nothing is told: the damaged file set aside beside the journal is there for the user to find.
    const QString notice = tell ? m_journal->takeNotice() : QString();
    if (!notice.isEmpty())
        m_account.notify(Notices::journalBegunAnew(notice));
    if (!m_journal->importHistory(m_toImport, m_importCard))
        return;
    m_toImport.clear();
    m_firstWriteDone = true;
    m_importedOpening = m_journal->openings();
}

void JournalRecorder::takeNewOpening()
{
    // The days as the state file holds them now, with today's seconds so far.
    started();
    const auto without = [this](const Stretch& stretch) {
        const auto day = m_toImport.find(stretch.day);
        if (day != m_toImport.end())
            *day = qMax(0, *day - stretch.seconds);
    };
    for (const Stretch& stretch : std::as_const(m_unwritten))
        without(stretch);
    if (m_stretch) {
        without(*m_stretch);
        m_stretchDirty = true;
    }
    m_firstWriteDone = false;
}

void JournalRecorder::followNewOpening()
{
    // A journal begun anew at the path is as empty as a first one: the card's days go into it too.
    if (m_firstWriteDone && m_journal->isOpen() && m_journal->openings() != m_importedOpening)
        takeNewOpening();
}

void JournalRecorder::write(bool tell)
{
    if (!m_journal)
        return;
    takePending();
    followNewOpening();
    if (!m_firstWriteDone)
        firstWrite(tell);
    bool written = m_firstWriteDone;
    while (written && !m_unwritten.isEmpty()) {
        written = m_journal->record(m_unwritten.first());
        if (written)
            m_unwritten.removeFirst();
    }
    while (written && !m_corrections.isEmpty()) {
        written = m_journal->recordCorrection(m_corrections.first());
        if (written) {
            m_corrections.removeFirst();
            m_pendingChanged = true;
        }
    }
    while (written && !m_packageEvents.isEmpty()) {
        written = m_journal->recordPackageEvent(m_packageEvents.first());
        if (written) {
            m_packageEvents.removeFirst();
            m_pendingChanged = true;
        }
    }
    keepPending();
    if (written && m_stretch && m_stretchDirty) {
        written = m_journal->record(*m_stretch);
        m_stretchDirty = !written;
    }
    if (written) {
        m_failureTold = false;
    } else if (tell && !m_failureTold && !m_journal->problem().isEmpty()) {
        // The card's time is safe in the state file; only the journal misses it, and gets it later.
        m_failureTold = true;
        m_account.notify(Notices::journalUnwritten(m_journal->problem()));
    }
}
