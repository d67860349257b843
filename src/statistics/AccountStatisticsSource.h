#pragma once

#include "StatisticsSource.h"
#include "core/CardTotal.h"
#include "core/Journal.h"
#include "core/Package.h"
#include "core/PackageBudget.h"

#include <QDate>
#include <QMap>

class Account;
class JournalRecorder;
class PackageKeeper;

// The statistics window's source in the program: the account's card and time left, the recorder's
// stretches in memory and its journal, and the figures computed from them here, so that the module
// carries none of this code.
class AccountStatisticsSource : public StatisticsSource
{
public:
    // package: the package beside the card; none where there is none to show.
    AccountStatisticsSource(Account& account, JournalRecorder& recorder,
                            const PackageKeeper* package = nullptr);

    JournalReading* journal() override;
    QList<Stretch> liveStretches() override;
    StatisticsFigures figures(bool monthly, bool traffic) override;
    QString durationText(qint64 seconds) const override;
    QString interfaceText(const QByteArray& name) const override;
    QString forecastExplanation() const override;
    bool exportCsv(const QString& path, QString* cause) override;

    // The package's lines of the window, from the package and its budget's figures.
    static QString packageText(const Package& package, const PackageBudget::Inputs& inputs);
    // What the chart shows, in words: the total of its bars and the largest of them.
    static QString chartSummary(const QList<qint64>& values, bool monthly, const QDate& today);

private:
    // Brings the days up to date: years of them are read once, then only those that can still change.
    void readDays(const QDateTime& now, const QList<Stretch>& live, QDate& first);

    Account& m_account;
    JournalRecorder& m_recorder;
    const PackageKeeper* m_package;
    // The journal's days as last read, with what memory holds added, and when they were read whole.
    QMap<QDate, qint32> m_dayTotals;
    QMap<QDate, qint32> m_dayCharged;
    QMap<QDate, QString> m_dayCards;
    QMap<QDate, qint64> m_dayReceived;
    QMap<QDate, qint64> m_daySent;
    CardTotal m_cardTotal;
    Journal* m_readJournal = nullptr;
    QDate m_readDay;
    quint64 m_readOpenings = 0;
    bool m_readHistoryTaken = false;
    // The month's interfaces, read again when the journal was written or the day changed.
    QList<InterfaceBytes> m_interfaces;
    quint64 m_interfacesRevision = 0;
    quint64 m_interfacesOpenings = 0;
    QDate m_interfacesDay;
    Journal* m_interfacesJournal = nullptr;
};
