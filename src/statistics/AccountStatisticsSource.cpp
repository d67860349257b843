/*
 * Turns the journal's days, together with the stretches still held in memory, into the sums, bars
 * and texts of the statistics view. figures() is the main path: it first has readDays() bring the
 * member day maps up to date, then derives the time, card, package and byte figures from them, so
 * nothing may use the maps before that call. The maps live on between refreshes, and as a rule
 * only their newest days are replaced. The bytes per interface have a cache of their own, with its
 * own conditions for a new query. The CSV export goes straight to the journal and uses none of
 * this.
 */
#include "AccountStatisticsSource.h"

#include "ByteSum.h"
#include "core/Account.h"
#include "core/ByteSize.h"
#include "core/JournalRecorder.h"
#include "core/Notices.h"
#include "core/PackageKeeper.h"
#include "core/StatusReport.h"
#include "core/UsageStatistics.h"
#include "journal/CsvExport.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// The days from one map into another one by one: QMap's insert of a whole map merges all of years of days
// each time, a second apart.
template<typename Value>
void insertEach(QMap<QDate, Value>& into, const QMap<QDate, Value>& days)
{
    // A day that is already in the target takes the new value; the two are not added up.
    for (auto day = days.cbegin(); day != days.cend(); ++day)
        into.insert(day.key(), day.value());
}

// Both ends count, and days without an entry are simply skipped. Where last lies before first, the
// loop ends at once and the sum is 0.
qint64 sumOf(const QMap<QDate, qint64>& days, const QDate& first, const QDate& last)
{
    qint64 total = 0;
    for (auto day = days.lowerBound(first); day != days.cend() && day.key() <= last; ++day)
        total = ByteSum::plus(total, day.value());
    return total;
}

// Per day for the last 30 days or per month for the last 12, oldest first, as the time's bars are.
QList<qint64> barsOf(const QMap<QDate, qint64>& days, bool monthly, const QDate& today)
{
    QList<qint64> bars;
    if (monthly) {
        // Counting back starts at the 1st because addMonths() shortens a day the target month
        // lacks: 31 March less one month would give the end of February, not its start.
        const QDate thisMonth(today.year(), today.month(), 1);
        for (int back = 11; back >= 0; --back) {
            const QDate first = thisMonth.addMonths(-back);
            // The month's last day is the day before the next month's 1st, which suits every
            // length: 1 February 2024 leads to 1 March and back to 29 February.
            bars.append(sumOf(days, first, first.addMonths(1).addDays(-1)));
        }
    } else {
        // 29 down to 0 makes 30 bars with today's last; a day without an entry gives a bar of 0,
        // so the positions stay tied to the dates.
        for (int back = 29; back >= 0; --back)
            bars.append(ByteSum::plus(0, days.value(today.addDays(-back))));
    }
    return bars;
}

} // namespace

// The package keeper may be null; figures() then leaves the package text as it was default-made.
AccountStatisticsSource::AccountStatisticsSource(Account& account, JournalRecorder& recorder,
                                                 const PackageKeeper* package)
    : m_account(account)
    , m_recorder(recorder)
    , m_package(package)
{ }

// Asked of the recorder at each call and not kept, since the recorder's journal can be another one
// later, or null.
StatisticsSource::JournalReading* AccountStatisticsSource::journal()
{
    return m_recorder.journal();
}

// The running stretch goes last. That matters in readDays(), where the first stretch of a day
// without a card names that day's card.
QList<Stretch> AccountStatisticsSource::liveStretches()
{
    QList<Stretch> live = m_recorder.unwritten();
    if (const auto& running = m_recorder.runningStretch())
        live.append(*running);
    return live;
}

// Brings the day maps up to date and hands back in first the earliest day that may have changed,
// which figures() needs for the card's total. With today the 5th and an unwritten stretch of the
// 3rd, first is the 3rd.
void AccountStatisticsSource::readDays(const QDateTime& now, const QList<Stretch>& live, QDate& first)
{
    Journal* journal = m_recorder.journal();
    // Years of days are read once; each refresh reads again only the days that can still change: today's
    // and those of stretches memory still holds.
    first = now.date();
    for (const Stretch& stretch : live)
        first = qMin(first, stretch.day);
    // A first run's journal gets the card file's days once it is ready; they are days long past.
    const bool historyTaken = m_recorder.takeInHistory();
    // Everything is read anew when the journal is another one or was opened again, when the day
    // changed, or when the card file's history has just come in: those old days lie before first,
    // so the short way below would miss them.
    if (journal != m_readJournal || now.date() != m_readDay
        || (journal && journal->openings() != m_readOpenings) || historyTaken != m_readHistoryTaken) {
        m_readJournal = journal;
        m_readHistoryTaken = historyTaken;
        m_readDay = now.date();
        m_readOpenings = journal ? journal->openings() : 0;
        Journal::Days days = journal ? journal->allDaysFrom(QDate()) : Journal::Days();
        m_dayTotals = std::move(days.seconds);
        m_dayCharged = std::move(days.charged);
        m_dayCards = std::move(days.cards);
        m_dayReceived = std::move(days.received);
        m_daySent = std::move(days.sent);
        // The remembered card total was summed from the maps just replaced.
        m_cardTotal.forget();
    } else if (journal) {
        const Journal::Days days = journal->allDaysFrom(first);
        // Days from first on are removed before the journal's are put in, because the last refresh
        // added memory's share to them. A day the journal lacks would otherwise keep, say, 60
        // seconds from then and get the stretch's 70 on top.
        m_dayTotals.erase(m_dayTotals.lowerBound(first), m_dayTotals.end());
        insertEach(m_dayTotals, days.seconds);
        m_dayCharged.erase(m_dayCharged.lowerBound(first), m_dayCharged.end());
        insertEach(m_dayCharged, days.charged);
        insertEach(m_dayCards, days.cards);
        m_dayReceived.erase(m_dayReceived.lowerBound(first), m_dayReceived.end());
        insertEach(m_dayReceived, days.received);
        m_daySent.erase(m_daySent.lowerBound(first), m_daySent.end());
        insertEach(m_daySent, days.sent);
    }
    // What the journal does not hold yet is counted all the same: the bytes too, as the seconds, of a
    // stretch the journal took once and refuses now (locked, full).
    for (const Stretch& stretch : live) {
        // Only the part the journal has not taken is added: of 100 seconds with 60 recorded, 40.
        m_dayTotals[stretch.day] += stretch.seconds - stretch.recorded;
        m_dayCharged[stretch.day] += stretch.charged - stretch.chargedRecorded;
        // The card the journal names for a day goes before the one in memory.
        if (!m_dayCards.contains(stretch.day))
            m_dayCards.insert(stretch.day, stretch.card);
        if (stretch.received > stretch.receivedRecorded)
            m_dayReceived[stretch.day] = ByteSum::plus(m_dayReceived.value(stretch.day),
                                                       stretch.received - stretch.receivedRecorded);
        if (stretch.sent > stretch.sentRecorded)
            m_daySent[stretch.day]
                = ByteSum::plus(m_daySent.value(stretch.day), stretch.sent - stretch.sentRecorded);
    }
}

// With traffic false the interface list stays empty; all other figures are filled either way.
StatisticsFigures AccountStatisticsSource::figures(bool monthly, bool traffic)
{
    StatisticsFigures figures;
    // The clock is read once for all figures, so that a midnight passing meanwhile cannot put some
    // of them on the next day.
    figures.now = QDateTime::currentDateTime();
    const QDate today = figures.now.date();
    QDate first;
    readDays(figures.now, liveStretches(), first);
    UsageStatistics statistics(m_dayTotals, m_dayCards, figures.now);
    statistics.setCharged(m_dayCharged);
    // The days before first are as the last refresh left them.
    const QString& card = m_account.cardMemory().cardKey();
    statistics.setOnCard(card, m_cardTotal.total(m_dayCharged, m_dayCards, card, first));

    figures.counted = monthly ? statistics.lastMonths(12) : statistics.lastDays(30);
    figures.charged = monthly ? statistics.lastMonths(12, UsageStatistics::Series::Charged)
                              : statistics.lastDays(30, UsageStatistics::Series::Charged);
    figures.countedSummary = chartSummary(figures.counted, monthly, today);
    figures.totals = QCoreApplication::translate("AccountStatisticsSource",
                                                 "Сегодня: %1   Неделя: %2   Месяц: %3   Эта карта: %4\n"
                                                 "В среднем в день: за 7 дней %5, за 30 дней %6")
                         .arg(UsageStatistics::durationText(statistics.today()),
                              UsageStatistics::durationText(statistics.thisWeek()),
                              UsageStatistics::durationText(statistics.thisMonth()),
                              UsageStatistics::durationText(statistics.onCard(card)),
                              UsageStatistics::durationText(statistics.averagePerDay(7)),
                              UsageStatistics::durationText(statistics.averagePerDay(30)));
    figures.forecast = statistics.forecast(m_account.state().cardTotalSeconds());
    if (m_package && m_package->package().isSet()) {
        const Package& package = m_package->package();
        PackageBudget::Inputs inputs;
        inputs.now = figures.now;
        // A card whose time the package does not limit ends nothing.
        inputs.secondsLeft = m_package->countsWithoutCard() ? -1 : m_account.state().cardTotalSeconds();
        // As with the seconds, -1 says that there is no such limit, while 0 is a volume used up.
        inputs.bytesLeft = package.hasVolume() ? package.volumeLeft : -1;
        inputs.validUntil = package.validUntil();
        // The pace is the last seven days': only they are handed over.
        const bool receivedOnly = m_account.preferences().volumeRule.receivedOnly;
        // Both ends are included, so on the 15th the days from the 8th to the 15th are handed
        // over. A day without an entry goes in as 0 instead of being left out.
        for (QDate day = today.addDays(-7); day <= today; day = day.addDays(1)) {
            inputs.seconds.insert(day, m_dayCharged.value(day));
            inputs.bytes.insert(day, m_dayReceived.value(day) + (receivedOnly ? 0 : m_daySent.value(day)));
        }
        figures.package = packageText(package, inputs);
    }

    figures.received = barsOf(m_dayReceived, monthly, today);
    figures.sent = barsOf(m_daySent, monthly, today);
    // dayOfWeek() is 1 for Monday and 7 for Sunday, so a Wednesday goes back two days and a Sunday
    // six.
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    const QDate monthStart(today.year(), today.month(), 1);
    figures.receivedToday = m_dayReceived.value(today);
    figures.sentToday = m_daySent.value(today);
    figures.receivedWeek = sumOf(m_dayReceived, monday, today);
    figures.sentWeek = sumOf(m_daySent, monday, today);
    figures.receivedMonth = sumOf(m_dayReceived, monthStart, today);
    figures.sentMonth = sumOf(m_daySent, monthStart, today);

    Journal* journal = m_recorder.journal();
    // A query of the month's rows that the time's view, which the window opens with, does not show.
    if (!traffic)
        return figures;
    // The last query's list serves again while the journal, its revision, its openings and the day
    // are all the same. The day belongs to the key because the query runs from the month's start
    // to today.
    if (journal != m_interfacesJournal || today != m_interfacesDay
        || (journal
            && (journal->revision() != m_interfacesRevision
                || journal->openings() != m_interfacesOpenings))) {
        m_interfacesJournal = journal;
        m_interfacesDay = today;
        m_interfacesRevision = journal ? journal->revision() : 0;
        m_interfacesOpenings = journal ? journal->openings() : 0;
        // Unlike the day maps, this list gets nothing added from the live stretches, so it can lag
        // behind the month's sums above.
        m_interfaces = journal ? journal->interfaceBytes(monthStart, today) : QList<InterfaceBytes>();
    }
    figures.interfacesThisMonth = m_interfaces;
    return figures;
}

// Builds the text line by line, leaving out what the package does not limit. The caller has made
// sure that the package is set.
QString AccountStatisticsSource::packageText(const Package& package, const PackageBudget::Inputs& inputs)
{
    const PackageBudget budget(inputs);
    QStringList lines;
    if (package.hasVolume())
        lines.append(QCoreApplication::translate("AccountStatisticsSource",
                                                 "Трафик пакета: израсходовано %1, осталось %2 из %3")
                         .arg(ByteSize::text(package.volume - package.volumeLeft),
                              ByteSize::text(package.volumeLeft), ByteSize::text(package.volume)));
    if (package.hasValidity()) {
        // With a time of day the package ends at that moment; with a date alone that whole day
        // still belongs to it, and the wording says so.
        const QString until = package.hasValidTime
            ? QCoreApplication::translate("AccountStatisticsSource", "до %1 %2")
                  .arg(package.validDate.toString(QStringLiteral("dd.MM.yyyy")),
                       package.validTime.toString(QStringLiteral("HH:mm")))
            : QCoreApplication::translate("AccountStatisticsSource", "по %1 включительно")
                  .arg(package.validDate.toString(QStringLiteral("dd.MM.yyyy")));
        lines.append(
            QCoreApplication::translate("AccountStatisticsSource", "Пакет действует %1, дней осталось: %2")
                .arg(until)
                .arg(budget.daysLeft()));
    }
    // For a package that has ended, the notice of its end stands in place of the budget and the
    // forecast.
    if (package.end != Package::End::None) {
        lines.append(Notices::packageEndText(package.end));
        return lines.join(QLatin1Char('\n'));
    }
    for (const QString& line : {budget.budgetText(), budget.todayText(), budget.forecastText()}) {
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

QString AccountStatisticsSource::durationText(qint64 seconds) const
{
    return UsageStatistics::durationText(seconds);
}

QString AccountStatisticsSource::interfaceText(const QByteArray& name) const
{
    return StatusReport::interfaceText(name);
}

QString AccountStatisticsSource::forecastExplanation() const
{
    return UsageStatistics::forecastExplanation();
}

// The rows are the journal's alone: time that is still only in memory is not in the export, though
// the figures on screen count it.
bool AccountStatisticsSource::exportCsv(const QString& path, QString* cause)
{
    Journal* journal = m_recorder.journal();
    if (!journal)
        return true;
    return CsvExport::write(path, CsvExport::csv(journal->stretches()), cause);
}

// Expects the values oldest first with the current day or month last, as the position of the
// largest one is turned into its date.
QString AccountStatisticsSource::chartSummary(const QList<qint64>& values, bool monthly, const QDate& today)
{
    qint64 total = 0;
    for (const qint64 value : values)
        total += value;
    QString text
        = QCoreApplication::translate("AccountStatisticsSource", "%1: всего %2")
              .arg(monthly
                       ? QCoreApplication::translate("AccountStatisticsSource", "%1 месяцев")
                             .arg(values.size())
                       : QCoreApplication::translate("AccountStatisticsSource", "%1 дней").arg(values.size()),
                   UsageStatistics::durationText(total));
    // Without any time there is no largest bar to name. This also keeps an empty list from the
    // code below, where max_element() would give the end, which must not be dereferenced.
    if (total == 0)
        return text;
    // Of several equally large values the first is taken, that is the oldest.
    const auto most = std::max_element(values.cbegin(), values.cend());
    // The distance from the last value: among 30 days, the one at index 27 gives 30 - 27 - 1 = 2,
    // the day before yesterday.
    const int back = int(values.cend() - most) - 1;
    // addMonths() may shorten the day of the month, which does no harm here since only month and
    // year are shown.
    const QString when = monthly ? today.addMonths(-back).toString(QStringLiteral("MM.yyyy"))
                                 : today.addDays(-back).toString(QStringLiteral("dd.MM"));
    return text
        + QCoreApplication::translate("AccountStatisticsSource", ", больше всего %1 — %2")
              .arg(when, UsageStatistics::durationText(*most));
}
