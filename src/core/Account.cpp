#include "Account.h"

#include "Notices.h"
#include "PaidUntilFile.h"
#include "ProgramTitle.h"
#include "TextRules.h"
#include "WriteFailureBox.h"
#include "statefile/StateFile.h"

#include <limits>
#include <utility>

namespace {

// The counters come from a file a user may edit; stepping one past the largest value must not overflow.
qint32 increment(qint32 value)
{
    return value < std::numeric_limits<qint32>::max() ? value + 1 : value;
}

} // namespace

Account::Account(const AccountPorts& ports)
    : m_ports(ports)
{ }

bool Account::start()
{
    if (m_ports.run.anotherInstanceRunning())
        return false;

    m_preferences.load();
    m_cardMemory.load();
    if (!m_preferences.problem().isEmpty())
        notify(Notices::settingsUnread(m_preferences.problem()));
    // A connection that went on while the program was away may be inside a unit paid before.
    const PaidUntilFile::Unit paid = PaidUntilFile::read();
    m_charging.resume(paid.from, paid.until);
    StateRecord stored;
    StateFile::read(stored);
    m_state.cardHours = stored.cardHours;
    m_state.cardMinutes = stored.cardMinutes;
    m_state.cardSeconds = stored.cardSeconds;
    // A cut or damaged file may end in an unfinished row; kept, it would stick to the next saved row and
    // make that row unreadable.
    m_state.history = stored.history.left(stored.history.lastIndexOf(QLatin1Char('|')) + 1);
    m_state.usedPrefix = TextRules::zeroUsedPrefix;
    const QDateTime startedAt = m_ports.clock.now();
    m_state.today = TextRules::dateText(startedAt.date());
    // A card from before the warnings existed gets its key now: its levels are told from here on.
    if (m_cardMemory.cardKey().isEmpty())
        newCardKey();

    if (!m_state.history.isEmpty()) {
        const QStringList rows = TextRules::historySplit(m_state.history);
        m_ports.view.addHistoryRows(rows);
        // Only a row of the history can be today's running row; the header row never is.
        if (!rows.isEmpty() && rows.last().left(8) == m_state.today) {
            const QString& running = rows.last();
            qsizetype start = 0;
            for (qsizetype i = 0; i + 1 < rows.size(); ++i)
                start += rows.at(i).size() + 1;
            m_state.history.truncate(start);
            const TextRules::RowReading reading = TextRules::readRow(running);
            m_state.usedHours = reading.usedHours;
            m_state.usedMinutes = reading.usedMinutes;
            m_state.usedSeconds = reading.usedSeconds;
            m_state.usedPrefix = reading.usedPrefix;
        }
    }

    m_state.restPrefix = TextRules::restPrefix(m_state.cardHours, m_state.cardMinutes);
    // An end the package reached while the program was away is found before anything is counted.
    const bool packageEnded = packageEndAt(startedAt) != Package::End::None;
    showCaption(TextRules::startupCaption(m_state.restPrefix, m_state.cardSeconds));
    m_state.startCaption = m_ports.view.caption();
    m_ports.view.showMainWindow();
    m_ports.companions.requestPage();
    if (mayCount() && !packageEnded)
        m_ports.timer.enableTimer();
    m_ports.companions.addTrayIcon();
    m_state.windowShown = true;
    tell(&AccountEvents::started);
    return true;
}

void Account::poll()
{
    if (m_ports.connection.isConnected()) {
        m_state.onlineNow = true;
        // The clock is read once a poll: the day, the stretch and the warnings all take this moment, and
        // the seconds a late poll makes up for end at it, each at its own moment, so that they go to
        // their own day, stretch and unit.
        const QDateTime now = m_ports.clock.now();
        const qint64 clock = m_ports.clock.monotonicMilliseconds();
        qint64 owedFrom = -1;
        const int owed = secondsOwed(clock, &owedFrom);
        int counted = 0;
        // Each reading of the local time looks at the time zone's file: the usual one second takes now.
        while (counted < owed && countSecond(counted + 1 == owed ? now : now.addSecs(counted + 1 - owed))) {
            ++counted;
            // An empty card ends at the next poll, as it does when polls come on time.
            if (!mayCount())
                break;
        }
        // What a late poll leaves over of a second is the next one's, so that stalls do not lose a part
        // of a second each; a poll that came early carries nothing ahead.
        if (counted > 0)
            m_countedAt
                = owedFrom >= 0 && counted == owed ? qMin(clock, owedFrom + qint64(counted) * 1000) : clock;
        m_sinceCheckpoint += counted;
        // A volume is taken off as the bytes go, so that counting stops at the second it is gone.
        countBytes(m_bytesEverySecond || (m_package && m_package->needsBytesEverySecond()));
        bool stopped = false;
        if (m_package) {
            // The volume gone within this poll's bytes: nothing after this second is counted.
            const Package::End end = m_package->endAt(now);
            stopped = end != Package::End::None && m_ports.timer.isTimerEnabled();
            if (stopped)
                stopForPackage(end, now);
            else
                showPackagePart();
        }
        if (!stopped && counted > 0 && m_sinceCheckpoint >= checkpointSeconds) {
            m_sinceCheckpoint = 0;
            const StateFile::WriteOutcome outcome = save(Reporting::Silent);
            if (outcome.result == StateFile::WriteResult::Written) {
                m_failureTold = false;
            } else if (!m_failureTold) {
                // Nobody asked for this save, so no box waits for a click; the user still has to know.
                m_failureTold = true;
                notify(Notices::saveFailure(m_ports.run.stateFilePath(), outcome.cause));
            }
        }
        if (!m_state.pageDone)
            m_ports.companions.requestPage();
    } else {
        m_state.onlineNow = false;
        m_countedAt = -1;
        // The exchange that found the connection gone read the link's counters as it went.
        countBytes(false);
        // A new connection is charged anew: whatever unit the last one paid ends with it.
        const bool paid = m_charging.paidUntil().isValid();
        // Offline since the last poll and nothing paid: the last one ended the connection already.
        if (paid || m_state.onlineBefore)
            m_charging.endConnection();
        // A poll that comes while the save below shows its box finds the state as it was before it.
        const bool lost = m_state.onlineBefore && !m_watchSaving;
        bool saved = false;
        if (lost && captionChanged()) {
            m_watchSaving = true;
            save();
            m_watchSaving = false;
            saved = true;
        }
        if (lost)
            tell(&AccountEvents::connectionLost);
        // Offline at the first poll of a run that began inside a paid unit: nothing is saved, and the
        // next run must not take that unit for paid.
        if (paid && !saved)
            keepPaidUntil();
    }
    m_state.onlineBefore = m_state.onlineNow;
}

int Account::secondsOwed(qint64 clock, qint64* from)
{
    const qint64 last = std::exchange(m_countedAt, -1);
    // Asked even where it is not needed: what it heard of is then behind it.
    const bool unchanged = m_ports.connection.connectionUnchanged();
    if (last < 0 || !unchanged)
        return 1;
    // Polls on time are a second apart, a little more or less: each counts its one second. The clock
    // stands still across a suspend, so a poll after one counts its one second too.
    const qint64 elapsed = clock - last;
    // Beyond the bound, the rest is not owed.
    if (elapsed < qint64(mostSecondsPerPoll + 1) * 1000)
        *from = last;
    return int(qBound(qint64(1), elapsed / 1000, qint64(mostSecondsPerPoll)));
}

bool Account::countSecond(const QDateTime& now)
{
    // The validity passed since the last second, or the package ended while the program was away.
    const Package::End packageEnd = packageEndAt(now);
    if (packageEnd != Package::End::None) {
        stopForPackage(packageEnd, now);
        return false;
    }
    if (!mayCount()) {
        stopCounting();
        tell(&AccountEvents::cardEmptied);
        m_ports.view.messageBox(Notices::cardOutText(), programTitle, AccountView::Icon::Information,
                                AccountView::Buttons::Ok);
        return false;
    }

    const QString today = TextRules::dateText(now.date());
    if (m_state.today != today)
        closeDay(today);

    if (m_state.usedSeconds < 59) {
        m_state.usedSeconds = increment(m_state.usedSeconds);
    } else {
        m_state.usedSeconds = 0;
        if (m_state.usedMinutes < 59) {
            m_state.usedMinutes = increment(m_state.usedMinutes);
        } else {
            m_state.usedMinutes = 0;
            m_state.usedHours = increment(m_state.usedHours);
        }
        m_state.usedPrefix = TextRules::usedPrefix(m_state.usedHours, m_state.usedMinutes);
    }

    // The settings may have changed since the last second.
    m_charging.setTariff(m_preferences.tariff);
    // A package without a limit of time leaves the card's time as it is.
    const qint64 charged = countsWithoutCard() ? 0 : m_charging.charge(now, m_state.cardTotalSeconds());
    takeOffCard(charged);

    showCaption(
        TextRules::caption(m_state.usedPrefix, m_state.usedSeconds, m_state.restPrefix, m_state.cardSeconds));
    tell(&AccountEvents::secondCounted, now, m_state.cardTotalSeconds(), charged);
    return true;
}

void Account::takeOffCard(qint64 seconds)
{
    if (seconds != 1) {
        if (seconds > 0)
            setCard(m_state.cardTotalSeconds() - seconds);
        return;
    }
    // Time is left, so the card's total is positive: none of these steps can leave the 32-bit range.
    if (m_state.cardSeconds > 0) {
        --m_state.cardSeconds;
    } else {
        m_state.cardSeconds = 59;
        if (m_state.cardMinutes > 0) {
            --m_state.cardMinutes;
        } else {
            m_state.cardMinutes = 59;
            --m_state.cardHours;
        }
        m_state.restPrefix = TextRules::restPrefix(m_state.cardHours, m_state.cardMinutes);
    }
}

void Account::setCard(qint64 seconds)
{
    // A hand-edited card may hold more hours than fit once its minutes are carried into them.
    m_state.cardHours = qint32(qMin<qint64>(seconds / 3600, std::numeric_limits<qint32>::max()));
    m_state.cardMinutes = qint32(seconds / 60 % 60);
    m_state.cardSeconds = qint32(seconds % 60);
    m_state.restPrefix = TextRules::restPrefix(m_state.cardHours, m_state.cardMinutes);
}

void Account::correctBalance(qint64 seconds)
{
    const qint64 from = m_state.cardTotalSeconds();
    setCard(qMax<qint64>(0, seconds));
    showCaption(
        TextRules::caption(m_state.usedPrefix, m_state.usedSeconds, m_state.restPrefix, m_state.cardSeconds));
    const QDateTime now = m_ports.clock.now();
    tell(&AccountEvents::balanceCorrected, now, from, m_state.cardTotalSeconds());
    // An empty card counts again with time on it; one set to nothing ends at the next connected second.
    // An ended package holds the counting until it is lifted.
    if (mayCount() && packageEndAt(now) == Package::End::None)
        m_ports.timer.enableTimer();
    save();
}

void Account::showCaption(const QString& cardText)
{
    m_cardCaption = cardText;
    m_ports.view.setCaption(m_package ? cardText + m_package->captionPart(dayOf(m_state.today)) : cardText);
}

void Account::showPackagePart()
{
    if (!m_package)
        return;
    const QString caption = m_cardCaption + m_package->captionPart(dayOf(m_state.today));
    if (caption != m_ports.view.caption())
        m_ports.view.setCaption(caption);
}

void Account::stopForPackage(Package::End end, const QDateTime& at)
{
    // The caption first, while the timer still runs: the tray's tip follows it and the window takes it
    // for its attention.
    m_ports.view.setCaption(m_cardCaption + m_package->captionPart(dayOf(m_state.today)));
    // As at the card's end.
    stopCounting();
    tell(&AccountEvents::packageEnded, at, end);
}

void Account::stopCounting()
{
    m_ports.timer.disableTimer();
    // Counting stops: the operator has ended the connection.
    m_charging.endConnection();
    save();
    if (!m_state.windowShown) {
        m_state.windowShown = true;
        m_ports.view.showMainWindow();
        m_ports.view.processEvents();
    }
}

void Account::packageChanged()
{
    showPackagePart();
    if (mayCount() && packageEndAt(m_ports.clock.now()) == Package::End::None)
        m_ports.timer.enableTimer();
    save();
}

void Account::keepPaidUntil()
{
    PaidUntilFile::write(m_charging.paidFrom(), m_charging.paidUntil());
}

QDate Account::dayOf(const QString& dateText)
{
    // "dd.MM.yy" of this century. The rows a program writes are read by hand: Qt's format parser costs
    // microseconds a row, and ten years of history are read at every start. Whatever is not eight
    // digits in that form, or no day of the twentieth century (the 29th of February of 00), goes to Qt's
    // parser, which reads it as it always has.
    const auto digit = [&dateText](qsizetype at) { return dateText.at(at).unicode() - u'0'; };
    const auto isDigit = [&dateText](qsizetype at) {
        return dateText.at(at) >= QLatin1Char('0') && dateText.at(at) <= QLatin1Char('9');
    };
    if (dateText.size() == 8 && dateText.at(2) == QLatin1Char('.') && dateText.at(5) == QLatin1Char('.')
        && isDigit(0) && isDigit(1) && isDigit(3) && isDigit(4) && isDigit(6) && isDigit(7)) {
        const QDate read(1900 + digit(6) * 10 + digit(7), digit(3) * 10 + digit(4), digit(0) * 10 + digit(1));
        if (read.isValid())
            return read.addYears(100);
    }
    const QDate day = QDate::fromString(dateText, QStringLiteral("dd.MM.yy"));
    return day.isValid() && day.year() < 2000 ? day.addYears(100) : day;
}

void Account::notify(const Notice& notice)
{
    if (Notices::allowed(m_preferences))
        m_ports.notices.notify(notice);
}

void Account::newCardKey()
{
    m_cardMemory.startCard(m_ports.cardKeys.newCardKey());
}

void Account::closeDay(const QString& today)
{
    // The finished day's row holds that day's own time, and the new day counts from zero.
    const QString row = TextRules::historyRow(
        m_state.today, TextRules::usedText(m_state.usedHours, m_state.usedMinutes, m_state.usedSeconds));
    m_state.history = TextRules::historyAppend(m_state.history, row);

    const int last = m_ports.view.historyRowCount() - 1;
    if (last > 0 && m_ports.view.historyListRow(last).left(8) == m_state.today)
        m_ports.view.removeHistoryRow(last);
    m_ports.view.addHistoryRow(row);

    m_state.today = today;
    m_state.usedHours = 0;
    m_state.usedMinutes = 0;
    m_state.usedSeconds = 0;
    m_state.usedPrefix = TextRules::zeroUsedPrefix;
}

void Account::newCard(qint16 hours, quint8 minutes, quint8 seconds)
{
    m_state.usedHours = 0;
    m_state.usedMinutes = 0;
    m_state.usedSeconds = 0;
    m_state.cardHours = hours;
    m_state.cardMinutes = minutes;
    m_state.cardSeconds = seconds;
    m_ports.view.clearHistoryList();
    m_ports.view.addHistoryRow(TextRules::newCardHeaderRow);
    m_state.usedPrefix = TextRules::zeroUsedPrefix;
    m_state.restPrefix = TextRules::restPrefix(m_state.cardHours, m_state.cardMinutes);
    showCaption(
        TextRules::caption(m_state.usedPrefix, m_state.usedSeconds, m_state.restPrefix, m_state.cardSeconds));
    m_state.startCaption = m_ports.view.caption();
    m_ports.timer.enableTimer();
    m_state.history.clear();
    newCardKey();
    tell(&AccountEvents::cardReplaced);
    WriteFailureBox::show(
        m_ports.view,
        StateFile::write({m_state.cardHours, m_state.cardMinutes, m_state.cardSeconds, m_state.history})
            .result);
    // A unit paid before the new card stays paid.
    keepPaidUntil();
}

StateFile::WriteOutcome Account::save(Reporting reporting)
{
    // The row goes under the day the time was counted for, and its time comes from the counters, which the
    // day change restarts; the finished days are already in the history.
    const QString used = TextRules::usedText(m_state.usedHours, m_state.usedMinutes, m_state.usedSeconds);
    const QString history
        = TextRules::historyAppend(m_state.history, TextRules::historyRow(m_state.today, used));
    const StateFile::WriteOutcome outcome
        = StateFile::write({m_state.cardHours, m_state.cardMinutes, m_state.cardSeconds, history});
    if (reporting == Reporting::Report)
        WriteFailureBox::show(m_ports.view, outcome.result);
    keepPaidUntil();
    countBytes(true);
    // After the state file, and whatever became of it: nothing beyond the card holds the card's save up.
    tell(&AccountEvents::saved);
    return outcome;
}

void Account::countBytes(bool readNow)
{
    if (!m_traffic)
        return;
    const QList<LinkSample> samples = m_traffic->linkSamples(readNow && m_state.onlineNow);
    // Offline since the last poll, which ended the stretch, and nothing heard since: nothing to do.
    if (samples.isEmpty() && !m_state.onlineNow && !m_state.onlineBefore)
        return;
    m_ledger.take(samples);
    if (!m_state.onlineNow)
        m_ledger.endStretch();
    const QList<InterfaceBytes> moved = m_ledger.takeMoved();
    if (!moved.isEmpty())
        tell(&AccountEvents::bytesCounted, m_ports.clock.now(), moved);
}

bool Account::captionChanged() const
{
    return m_ports.view.caption() != m_state.startCaption;
}

void Account::pageStatusText(const QString& text)
{
    if (m_state.pageDone)
        return;
    if (text.contains(QLatin1String("google"), Qt::CaseSensitive))
        m_state.pageDone = true;
}
