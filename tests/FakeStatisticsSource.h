#pragma once

#include "core/StatusReport.h"
#include "core/UsageStatistics.h"
#include "statistics/StatisticsSource.h"

#include <QStringList>

// The statistics window's source as a test sets it: the figures it gives, and the exports asked of it.
class FakeStatisticsSource : public StatisticsSource
{
public:
    JournalReading* journal() override { return nullptr; }
    QList<Stretch> liveStretches() override { return live; }
    StatisticsFigures figures(bool monthly, bool) override { return monthly ? months : days; }
    QString durationText(qint64 seconds) const override { return UsageStatistics::durationText(seconds); }
    QString interfaceText(const QByteArray& name) const override { return StatusReport::interfaceText(name); }
    QString forecastExplanation() const override { return UsageStatistics::forecastExplanation(); }
    bool exportCsv(const QString& path, QString* cause) override
    {
        exported.append(path);
        if (!exportCause.isEmpty() && cause)
            *cause = exportCause;
        return exportCause.isEmpty();
    }

    StatisticsFigures days;
    StatisticsFigures months;
    QList<Stretch> live;
    QStringList exported;
    // Where set, every export fails with it.
    QString exportCause;
};
