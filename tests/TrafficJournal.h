/*
 * Answers the day queries from one set of maps the test fills, each cut to the days from the asked
 * date on, and the interface query from a fixed list while noting the span. The writing calls
 * report success but store nothing, so neither the maps nor the revision change unless the test
 * changes them.
 */
#pragma once

#include "core/Journal.h"

// A journal in memory that holds only what a test puts in: its days with their bytes, and the bytes per
// interface over a span, as the statistics' source reads them.
class TrafficJournal : public Journal
{
public:
    bool record(Stretch&) override { return true; }
    bool importHistory(const QMap<QDate, qint32>&, const QString&) override { return true; }
    bool recordCorrection(const BalanceCorrection&) override { return true; }
    bool recordPackageEvent(const PackageEvent&) override { return true; }
    QString problem() const override { return {}; }
    QString takeNotice() override { return {}; }
    void waitUntilReady(int) override { }
    bool isOpen() override { return true; }
    QList<Stretch> stretches() override { return {}; }
    QList<Stretch> stretches(qint64, qint64) override { return {}; }
    qint64 stretchCount() override { return 0; }
    QMap<QDate, qint32> daysFrom(const QDate& first) override { return from(days.seconds, first); }
    QMap<QDate, QString> dayCardsFrom(const QDate& first) override { return from(days.cards, first); }
    QMap<QDate, qint32> chargedDaysFrom(const QDate& first) override { return from(days.charged, first); }
    Days allDaysFrom(const QDate& first) override
    {
        // Matched by position: seconds and charged share one map type, so swapping them would
        // still compile.
        return {from(days.seconds, first), from(days.charged, first), from(days.cards, first),
                from(days.received, first), from(days.sent, first)};
    }
    QList<InterfaceBytes> interfaceBytes(const QDate& first, const QDate& last) override
    {
        asked.append({first, last});
        // The span does not filter the list; a test checks it through asked.
        return interfaces;
    }
    QList<BalanceCorrection> corrections() override { return {}; }
    quint64 revision() const override { return writes; }
    quint64 openings() const override { return 1; }

    Days days;
    QList<InterfaceBytes> interfaces;
    QList<std::pair<QDate, QDate>> asked;
    quint64 writes = 0;

private:
    template<typename Value>
    static QMap<QDate, Value> from(const QMap<QDate, Value>& all, const QDate& first)
    {
        QMap<QDate, Value> days;
        // A null date takes the whole map. Otherwise the copy starts at the date itself or the
        // next one held: with 3 and 7 January stored and 5 January asked, only the 7th is
        // returned.
        for (auto day = first.isNull() ? all.cbegin() : all.lowerBound(first); day != all.cend(); ++day)
            days.insert(day.key(), day.value());
        return days;
    }
};
