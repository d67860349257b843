#pragma once

#include "Notice.h"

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
};
