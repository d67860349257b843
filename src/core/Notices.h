#pragma once

#include "Notice.h"
#include "Package.h"

#include <QString>

class Preferences;

// Every notice the program gives, with its words, and whether the user lets notices be told at all.
class Notices
{
public:
    // Notifications can be turned off in the settings; nothing is told then.
    static bool allowed(const Preferences& preferences);

    // A level of time left reached with left on the card; the last level stays until clicked.
    static Notice warning(qint32 level, qint64 left, bool last);
    // The heading of the warning at a level of time left: «Осталось 10 минут», «Остался 1 час».
    static QString warningSummary(qint32 seconds);
    // Its body, with the time left: «На карте осталось 0:10:00.»
    static QString warningBody(qint64 left);
    static Notice cardOut();
    // The words of the card's end, the notice's heading and the box's text alike.
    static QString cardOutText();
    // A save nobody asked for failed, so no box waits for a click.
    static Notice saveFailure(const QString& path, const QString& cause);
    static Notice settingsUnread(const QString& problem);
    static Notice journalBegunAnew(const QString& what);
    static Notice journalUnwritten(const QString& problem);
    static Notice whereTheCardGoes();

    // A level of the package's volume left reached with left in it; the lowest level stays until clicked.
    static Notice packageVolumeWarning(qint64 level, qint64 left, bool last);
    // A level of days before the package's validity ends (0: its last day's noon).
    static Notice packageDayWarning(qint32 days, const Package& package, bool last);
    static QString packageVolumeSummary(qint64 level);
    static QString packageVolumeBody(qint64 left);
    static QString packageDaySummary(qint32 days);
    static QString packageDayBody(const Package& package);
    // The package ended: its reason is the heading.
    static Notice packageEnded(Package::End end);
    static QString packageEndText(Package::End end);
    // The package's file edited by hand cannot be read for problem: the package counts on as it was.
    static Notice packageFileUnread(const QString& path, const QString& problem);
    // The question of a new card while a package is set.
    static QString packageWithNewCardQuestion();
};
