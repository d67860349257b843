#pragma once

#include "StatisticsFigures.h"
#include "core/JournalReader.h"

#include <QList>
#include <QString>

// What the statistics window reads, as the program gives it: the module sees this interface and the
// journal's reading side, and carries none of the account's code, so that whatever the program keeps
// once per process (the descriptors held back for the card's file) is the program's own.
class StatisticsSource
{
public:
    // The journal as the window reads it: its stretches page by page, its corrections, its revisions.
    using JournalReading = JournalReader;

    virtual ~StatisticsSource() = default;

    // The journal, or null while there is none.
    virtual JournalReading* journal() = 0;
    // The stretches memory holds: those the journal has not taken yet and the one being counted.
    virtual QList<Stretch> liveStretches() = 0;
    // Everything the window shows for this moment, the chart over 30 days or 12 months; reads the journal
    // again only where its days can still change, and its interfaces only for the traffic shown.
    virtual StatisticsFigures figures(bool monthly, bool traffic) = 0;
    // h:mm:ss, as every duration of the program is written.
    virtual QString durationText(qint64 seconds) const = 0;
    // An interface's name as the kernel gives it, in any encoding, as text that is safe to show: bytes
    // that are not UTF-8, and control characters, as \xNN.
    virtual QString interfaceText(const QByteArray& name) const = 0;
    // How the forecast is made, for the window to say so.
    virtual QString forecastExplanation() const = 0;
    // Writes the journal's stretches as CSV to path; false with cause set where it could not.
    virtual bool exportCsv(const QString& path, QString* cause) = 0;
};
