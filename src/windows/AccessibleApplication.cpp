#include "AccessibleApplication.h"

#include "platform/ProgramTitle.h"

QString AccessibleApplication::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name)
        return programTitle;
    return QAccessibleApplication::text(t);
}
