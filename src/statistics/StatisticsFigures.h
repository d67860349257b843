#pragma once

#include "core/InterfaceBytes.h"

#include <QDateTime>
#include <QList>
#include <QString>

// What the statistics window shows at one moment, computed by the program from the journal and memory.
struct StatisticsFigures
{
    QDateTime now;
    // The chart's bars, oldest first: seconds counted online, seconds taken off the card, and the bytes
    // received and sent, per day or per month.
    QList<qint64> counted;
    QList<qint64> charged;
    QList<qint64> received;
    QList<qint64> sent;
    // The lines under the chart: today's, the week's, the month's and the card's time, the averages.
    QString totals;
    QString forecast;
    // The package beside the card, in lines: its volume used and left, its days left, what may be used a
    // day, today's use against it and which limit ends first; empty without a package.
    QString package;
    // The time chart in words, for a screen reader.
    QString countedSummary;
    // The bytes of today, Monday to today and the month so far.
    qint64 receivedToday = 0;
    qint64 sentToday = 0;
    qint64 receivedWeek = 0;
    qint64 sentWeek = 0;
    qint64 receivedMonth = 0;
    qint64 sentMonth = 0;
    // The bytes each interface moved this month, most first.
    QList<InterfaceBytes> interfacesThisMonth;
};
