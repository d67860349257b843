/*
 * Answers a request for the name with the program's title and leaves other texts to Qt.
 */
#include "AccessibleApplication.h"

#include "platform/Platform.h"

QString AccessibleApplication::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name)
        return Platform::programTitle;
    return QAccessibleApplication::text(t);
}
